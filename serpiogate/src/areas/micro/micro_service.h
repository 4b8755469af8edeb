#pragma once
// MicroService: the gateway's client of the hardware daemon's device functions (and of the one DSP
// function it needs, the channel count), reached under the address key "DSP". Each operation makes
// its calls without deadline and returns the daemon's reply, or the failed call's status text
// ("rpc error: code = Unavailable desc = ..."). The reports of the second route form walk every
// channel, board by board.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/micro/records.h"
#include "basekit/error.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::micro {

class MicroService {
 public:
  MicroService();
  ~MicroService();
  MicroService(const MicroService&) = delete;
  MicroService& operator=(const MicroService&) = delete;

  basekit::Result<void> Init();

  // Keeps the daemon's channel-status stream open (5 s after a failed open, at once after its end)
  // and puts each status, as {"Status":[...]}, into the hub's data queue. Stops with the service.
  void RelayStatus(WebsocketGateway& hub);

  // ---- First route form ----
  basekit::Result<LastEditorResponse> LastEditor();
  basekit::Result<void> SetLastEditor(const std::string& editor);  // "1" is TALMORA, anything else SERPIO
  basekit::Result<GenericResponse> BoardId();
  basekit::Result<void> SetBoardId(std::int64_t id);
  basekit::Result<GenericResponse> GetAes();
  basekit::Result<void> SetAes(std::int64_t mode);
  basekit::Result<GenericResponse> GetChannelMode(std::int64_t channel);
  basekit::Result<void> SetChannelMode(std::int64_t channel, std::int64_t mode);
  basekit::Result<GenericResponse> GetProtection(std::int64_t board, std::int64_t channel);
  basekit::Result<GenericResponse> GetTemperature(std::int64_t board, std::int64_t channel);
  basekit::Result<MicroResponse> DeviceInfo();
  basekit::Result<void> DeleteGroup(std::int64_t group);
  basekit::Result<std::vector<GroupDto>> GetGroups();
  basekit::Result<void> DeleteAllGroups();
  basekit::Result<GenericResponse> GetLed();
  basekit::Result<void> SetLed(const std::string& status);
  basekit::Result<void> Reset();
  basekit::Result<GenericResponse> GetStandby();
  basekit::Result<void> SetStandby(const std::string& status);  // the text goes to Power unchanged
  basekit::Result<GenericResponse> GetTemperatureThreshold();
  basekit::Result<void> SetTemperatureThreshold(std::int64_t threshold);

  // ---- Second route form ----
  basekit::Result<void> SetAes_v2(const std::string& mode);
  basekit::Result<std::int64_t> GetBoardId_v2();
  basekit::Result<std::int32_t> LastEditor_v2();
  basekit::Result<void> SetLastEditor_v2(std::int32_t editor);
  basekit::Result<bool> GetLed_v2();      // "1" is on
  basekit::Result<void> SetLed_v2(bool on);
  basekit::Result<bool> GetStandby_v2();  // standby unless the power reads exactly "true"
  basekit::Result<std::int32_t> GetTemperatureThreshold_v2();
  basekit::Result<HardwareResponse> GetHardware();
  basekit::Result<std::vector<ProtectionResponse>> GetProtection_v2();
  basekit::Result<std::vector<TemperatureResponse>> GetTemperature_v2();
  basekit::Result<std::vector<StatusResponse>> GetStatus_v2();

  // ---- Groups and impedances ----
  basekit::Result<void> SetGroup_v2(const GroupDto& group);
  basekit::Result<void> SetGroupSlot_v2(std::int32_t slot, const GroupDto& group);
  basekit::Result<std::vector<Impedance>> GetImpedances();
  basekit::Result<ImpedanceConfig> GetImpedanceConfig();
  basekit::Result<void> SetImpedanceConfig(const ImpedanceConfig& config);
  // Waits as long as the calibration takes.
  basekit::Result<ImpedanceConfig> CalibrateImpedance(const ImpedanceConfig& config);

  struct Impl;

 private:
  // The channels from the daemon's count, in boards of four: the number of full boards.
  basekit::Result<int> Boards();

  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::micro
