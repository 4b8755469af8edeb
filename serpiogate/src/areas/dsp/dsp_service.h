#pragma once
// DspService: the gateway's client of the hardware daemon's DSP functions (and of the device
// functions it needs for the last-editor flag), reached under the address key "DSP". Each
// operation is one call without deadline; a failed call comes back as its status text
// ("rpc error: code = Unavailable desc = ..."). The writes that edit DSP parameters (SetValue,
// SetValueDelta, SetFilterType, CopyChannelsFilters) then claim the last-editor flag for this
// gateway in the background: when the flag says TALMORA it becomes SERPIO.
//
// The factory-preset area uses a DspService of its own for its calls; only the DSP area relays the
// autosend stream (RelayAutosends).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/dsp/records.h"
#include "basekit/error.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::dsp {

class DspService {
 public:
  DspService();
  ~DspService();
  DspService(const DspService&) = delete;
  DspService& operator=(const DspService&) = delete;

  // Dials the daemon of the address key "DSP" (a lazy dial: the daemon may come later).
  basekit::Result<void> Init();

  // Keeps the daemon's autosend stream open (5 s after a failed open, at once after its end) and
  // puts each reading, as an `Autosend` JSON text, into the hub's data queue; readings that JSON
  // cannot carry (not a finite number) are skipped. Stops when the service is destroyed.
  void RelayAutosends(WebsocketGateway& hub);

  basekit::Result<GenericResponse> GetSectionChannel(const std::string& section, const std::string& channel);
  basekit::Result<GenericResponse> GetValue(const std::string& section, const std::string& channel,
                                            const std::string& block, const std::string& parameter);
  basekit::Result<void> SetValue(const std::string& section, const std::string& channel, const std::string& block,
                                 const std::string& parameter, float value);
  basekit::Result<void> SetValueDelta(const std::string& section, const std::string& channel, const std::string& block,
                                      const std::string& parameter, float delta);
  basekit::Result<void> SetAutosendInterval(std::int32_t milliseconds);
  basekit::Result<void> StartAutosend(const std::string& channel, const std::string& table);
  basekit::Result<void> StopAutosend(const std::string& channel, const std::string& table);
  basekit::Result<GenericResponse> GetFilterType(const std::string& section, const std::string& channel,
                                                 const std::string& block);
  basekit::Result<void> SetFilterType(const std::string& section, const std::string& channel, const std::string& block,
                                      const std::string& type);
  basekit::Result<GenericResponse> GetScheme();
  basekit::Result<GenericResponse> GetNumberOfChannels();
  basekit::Result<GenericResponse> GetBlockBypassStatus(const std::string& section, const std::string& channel,
                                                        const std::string& block);
  basekit::Result<void> BypassBlock(const std::string& section, const std::string& channel, const std::string& block);
  basekit::Result<void> RemoveBypassOnBlock(const std::string& section, const std::string& channel,
                                            const std::string& block);
  basekit::Result<void> CopyChannelsFilters(const std::string& section, const std::string& source,
                                            const std::string& destination);
  basekit::Result<void> ResetChannel(const std::string& section, const std::string& channel);
  basekit::Result<void> ResetBlock(const std::string& section, const std::string& channel, const std::string& block);
  basekit::Result<GenericResponse> GetValorizedDspScheme();
  // True exactly when the daemon answers "true".
  basekit::Result<bool> GetBypassStatus_v2(const std::string& section, const std::string& channel,
                                           const std::string& block);
  basekit::Result<void> SetBypassStatus_v2(const std::string& section, const std::string& channel,
                                           const std::string& block, bool bypassed);
  basekit::Result<void> BypassToggle_v2(const std::string& section, const std::string& channel,
                                        const std::string& block);

  // ---- Output configuration ----
  basekit::Result<std::vector<OutConfEntry>> GetOutputConfiguration();
  basekit::Result<void> ApplyOutputConfiguration();
  basekit::Result<void> ApplyOutputConfigurationOnChannel(const std::string& channel);
  // Stores one channel's entry; Multi and Disabled always go out false.
  basekit::Result<void> SetOutConfOnChannel(const OutConfEntry& entry);
  basekit::Result<std::vector<OutputConfigurationResponse>> GetOutputConfiguration_v2();
  basekit::Result<void> PutOutputConfigurationOnChannel_v2(const OutputConfigurationDto& dto);

  struct Impl;

 private:
  void ClaimLastEditor();

  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::dsp
