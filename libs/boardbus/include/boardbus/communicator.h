#pragma once
// The board bus as the tools use it: one Communicator per open serial device, with one operation
// per command of the microcontroller and the DSP. Each checks its payload, sends it once and gives
// the parsed reply; a payload refused before sending gives a one-byte code (0x4F, or 0xFE where the
// command set says so) with the error.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/wirebus.h"

namespace wirebus {

class Communicator {
 public:
  Communicator() = default;
  // Over a connection of the caller's (tests give their own).
  explicit Communicator(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // An empty port is "/dev/ttyUSB0", a time-out of 0 is 500 ms, a baud rate of 0 keeps the default.
  basekit::Result<void> Init(std::string port, std::int64_t timeout_ms, int baud, basekit::Logger& log);
  basekit::Result<void> Close();

  // True once the microcontroller says it is ready; a wait of `seconds` without it is the error
  // "restart timeout [ timeout N seconds ] " (never false without an error).
  basekit::Result<bool> GetMachReady(int seconds);
  Subscription<AutosendSingleFrame> GetAutoreadData();
  Subscription<Bytes> GetAutoreadPinState();
  Subscription<Bytes> GetResetButtonEventsInSecs();

  Connection& conn() { return *conn_; }

  // The microcontroller's commands (address 0x80). A payload that fails its check is not sent.
  Reply MicroCmdGetBoardRevision();
  Reply MicroCmdUpdate();
  Reply MicroCmdVersion();
  Reply MicroCmdDefault();
  Reply MicroCmdGetTempTH();
  Reply MicroCmdEnableAutosendTemp();
  Reply MicroCmdGetModuleAmpli();
  Reply MicroCmdGetNChannel();
  Reply MicroCmdGetID();
  Reply MicroCmdGetModel();
  Reply MicroCmdReset();
  Reply MicroCmdEraseEeprom();
  Reply MicroCmdGetDebug();
  Reply MicroCmdGetSerialNumber();
  Reply MicroCmdGetLedStatus();
  Reply MicroCmdGetConfig();
  Reply MicroCmdGetPower();
  Reply MicroCmdGetAes();
  Reply MicroCmdSendVi();
  Reply MicroCmdGetAttenuation(std::uint8_t channel);
  Reply MicroCmdSetAttenuation(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetChMode(std::span<const std::uint8_t> payload);
  Reply MicroCmdGetChMode(std::span<const std::uint8_t> payload);
  Reply MicroCmdGetAdcCh(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetTempTH(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetModuleAmpli(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetNChannel(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetID(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetDebug(std::span<const std::uint8_t> payload);
  Reply MicroCmdStartFirmwareProg(std::span<const std::uint8_t> payload);
  Reply MicroCmdBlockFirmware(std::span<const std::uint8_t> payload);
  Reply MicroCmdEndFirmwareProg(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetModel(std::span<const std::uint8_t> payload);
  Reply MicroCmdGetTemp(std::span<const std::uint8_t> payload);
  Reply MicroCmdGetProtect(std::span<const std::uint8_t> payload);
  Reply MicroCmdPower(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetSerialNumber(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetAES(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetLedStatus(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetStatus(std::span<const std::uint8_t> payload);
  Reply MicroCmdOSReady(std::span<const std::uint8_t> payload);
  Reply MicroCmdSetLEDButton(std::span<const std::uint8_t> payload);

  // The DSP's commands (address 0x88).
  Reply DspCmdGetProjHeader();
  Reply DspCmdGetParamHeader();
  Reply DspCmdStartDspProg();
  Reply DspCmdReinit();
  Reply DspCmdStartParamProg();
  Reply DspCmdEraseArea();
  Reply DspCmdSelectArea(std::uint8_t area);
  Reply DspCmdGetBlockFramData(std::uint32_t block);
  Reply DspCmdBlockDspProg(std::span<const std::uint8_t> payload);
  Reply DspCmdEndDspProg(std::span<const std::uint8_t> payload);
  Reply DspCmdSetParInfo(std::span<const std::uint8_t> payload);
  Reply DspCmdGetParInfo(std::span<const std::uint8_t> payload);
  Reply DspCmdSetParFloat(std::span<const std::uint8_t> payload);
  Reply DspCmdGetParFloat(std::span<const std::uint8_t> payload);
  Reply DspCmdBlockParam(std::span<const std::uint8_t> payload);
  Reply DspCmdEndParamProg(std::span<const std::uint8_t> payload);
  Reply DspCmdAutoreadAdd(std::span<const std::uint8_t> payload);
  Reply DspCmdAutoreadRemove(std::span<const std::uint8_t> payload);
  Reply DspCmdAutoreadRemoveAll(std::span<const std::uint8_t> payload);
  Reply DspCmdAutosendEnable(std::span<const std::uint8_t> payload);
  Reply DspCmdAutoreadRead(std::span<const std::uint8_t> payload);
  Reply DspCmdSetAutosendInterval(std::span<const std::uint8_t> payload);
  Reply DspCmdAutosendEnableAll(std::span<const std::uint8_t> payload);
  Reply DspCmdProgDataFir(std::span<const std::uint8_t> payload);
  Reply DspCmdSetEqMultiChannel(std::span<const std::uint8_t> payload);

 private:
  Reply Micro(std::uint8_t command, std::span<const std::uint8_t> payload);
  Reply Dsp(std::uint8_t command, std::span<const std::uint8_t> payload);

  std::unique_ptr<Connection> conn_;
};

basekit::Result<Communicator> NewCommunicator(std::string port, std::int64_t timeout_ms, int baud,
                                              basekit::Logger& log);

}  // namespace wirebus
