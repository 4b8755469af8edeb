#pragma once
// The microcontroller as typed values: its identity, temperatures, protections, channel modes,
// attenuations, power, LEDs, device flags and channel impedances, over a board bus Communicator.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"
#include "boardbus/errors.h"

namespace micro {

using wirebus::Bytes;

struct ProjectHeader {
  std::string SigmaStudioProjectName;
  std::string SigmaStudioProjectRev;
  std::string SampleRate;
};

struct ParamHeader {
  std::string ParamFileName;
  std::string ParamRev;
};

struct DeviceInfo {
  std::string Model;
  std::string SerialNumber;
  std::string FirmwareVersion;
  ProjectHeader Project;
  ParamHeader Param;
};

// %+v renders the records with their field names, the headers' fields embedded in DeviceInfo.
basekit::Fields FormatFields(const ProjectHeader& header);
basekit::Fields FormatFields(const ParamHeader& header);
basekit::Fields FormatFields(const DeviceInfo& info);

// A value read from the device, or the failure with its one-byte code (0xFE after a time-out, the
// device's code, 0x4F when the request or the reply was refused).
struct Reading {
  int value = 0;
  std::optional<basekit::Error> error;
  bool ok() const { return !error.has_value(); }
};

// The bytes as decimal numbers joined by ".": 1 2 3 gives "1.2.3".
std::string convertVersion(std::span<const std::uint8_t> bytes);
// The bytes as decimal numbers run together: 4 8 0 0 0 gives "48000".
std::string convertSliceToStringLiteral(std::span<const std::uint8_t> bytes);

class Controller {
 public:
  // `restart_seconds`: how long Reset waits for the microcontroller to be ready again.
  Controller(wirebus::Communicator& comm, basekit::Logger& log, int restart_seconds = 120)
      : comm_(comm), log_(log), restart_seconds_(restart_seconds) {}

  wirebus::Communicator& GetWirebusComm() { return comm_; }

  // The five queries in order; a failed one is logged and its text stands in for its values.
  DeviceInfo GetDeviceInfo();
  // Resets the microcontroller and waits for it to say it is ready again.
  basekit::Result<void> Reset();
  // MAIN_WRONG_STATUS (code 4) counts as success: the device is already in the state asked for.
  basekit::Result<void> Power(std::uint8_t on);
  wirebus::Reply GetPower();
  Reading GetChannelTemperature(std::uint8_t module, std::uint8_t channel);  // a 0 reads as 90
  Reading GetChannelProtection(std::uint8_t module, std::uint8_t channel);
  Reading GetChannelMode(std::uint8_t channel);
  basekit::Result<void> SetChannelMode(std::uint8_t channel, std::uint8_t mode);
  basekit::Result<void> SetTemperatureThreshold(int threshold);  // the low 8 bits
  Reading GetTemperatureThreshold();
  basekit::Result<void> SetModel(std::span<const std::uint8_t> code);
  basekit::Result<void> SetAttenuation(std::uint8_t channel, std::uint8_t db);
  Reading GetAttenuation(std::uint8_t channel);
  wirebus::Reply GetADCChannel(std::uint8_t channel);
  basekit::Result<void> EraseEeprom();
  basekit::Result<void> SetAES(std::uint8_t value);
  basekit::Result<void> SetSerialNumber(std::span<const std::uint8_t> serial);
  basekit::Result<void> SetLedStatus(std::uint8_t value);
  Reading GetLedStatus();
  Reading GetAes();
  wirebus::Subscription<Bytes> GetResetButtonEventsInSecs();
  basekit::Result<void> SetFrontalButtonLEDStatus(int a, int b, int c, int d, int e);  // low 8 bits each
  basekit::Result<void> SendOSReady(std::uint8_t value);

  struct Flags {
    Bytes expected;  // flags 32 to 63, indexed like the device names
    Bytes detected;  // flags 0 to 31
  };
  basekit::Result<Flags> GetConfig();
  basekit::Result<std::uint8_t> GetBoardRevision();
  static std::string ReturnStatusString(int bit) { return wirebus::ReturnStatusString(bit); }
  wirebus::Subscription<Bytes> GetAutosendGpioState();
  // Eight impedances, channel 1 first, each four bytes high byte first.
  basekit::Result<std::vector<std::uint64_t>> GetImpedances();

 private:
  wirebus::Communicator& comm_;
  basekit::Logger& log_;
  const int restart_seconds_;
};

}  // namespace micro
