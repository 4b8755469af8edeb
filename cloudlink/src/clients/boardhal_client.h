#pragma once
// BoardhalClient: the cloud link's one connection to the hardware daemon (DSP and device functions).
// It turns the daemon's text replies into the typed values of the shadow document, degrading only
// the value it could not read, writes power, AES, LED, volumes and output configurations, reboots
// the device, and keeps a live table of signal presence from the daemon's autosend stream.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "clients/reading.h"
#include "shadow/document.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit
namespace rpc {
class StreamFollower;
}

namespace cloudlink {

class SectionReaders;
class SettingsHandler;

struct VolumeSpecs {
  std::int64_t Min = -80;
  std::int64_t Max = 12;
  double Step = 0.5;
  std::vector<std::string> Sections = {};  // "INPATCH", "INPUT", "OUTPUT", those the DSP has
};

struct BoardhalOptions {
  std::string address;                                      // the daemon, host:port
  std::string reboot_program = "/usr/bin/umount-and-reboot.sh";
  std::chrono::milliseconds autosend_retry = std::chrono::seconds(1);  // after a failed open of the stream
  basekit::Clock* clock = nullptr;                          // the retry's clock; the real one without
};

class BoardhalClient {
 public:
  // Dials without waiting, sizes the signal table by the amplifier's channel count and starts the
  // autosend task. Logs "Built new Boardhal client".
  BoardhalClient(BoardhalOptions options, SettingsHandler& settings, SectionReaders& readers, basekit::Logger& log);
  ~BoardhalClient();  // stops the autosend task
  BoardhalClient(const BoardhalClient&) = delete;
  BoardhalClient& operator=(const BoardhalClient&) = delete;

  // Per output channel; a failed read gives the values so far (the rest false or 0) and the error.
  Reading<std::vector<bool>> GetChannelProtections();
  Reading<std::vector<std::int64_t>> GetChannelTemperatures();

  basekit::Result<void> SetPower(bool on);
  basekit::Result<bool> GetPower();
  basekit::Result<bool> GetAES();
  basekit::Result<void> SetAES(bool on);
  basekit::Result<bool> GetLedStatus();
  basekit::Result<void> SetLedStatus(bool on);
  basekit::Result<std::int64_t> GetTemperatureThreshold();

  // The value's text; the channel is 1-based.
  basekit::Result<std::string> GetDSPValue(const std::string& section, int channel, const std::string& block,
                                           const std::string& parameter);
  basekit::Result<void> SetDSPValue(const std::string& section, const std::string& channel, const std::string& block,
                                    const std::string& parameter, const std::string& value);

  // One entry per output channel, at most the amplifier's channel count.
  basekit::Result<std::vector<StateOutputConfiguration>> GetOutputConfiguration();
  // Stores the speaker and match presets (by name; of several alike the last) on the channel, then
  // applies the channel's stored configuration.
  basekit::Result<void> WriteAndApplyOutputConfiguration(int channel, const std::string& speaker, std::int64_t quantity,
                                                         const std::string& match);

  // Row per channel, column per input: true where the input is routed. A point that cannot be read
  // counts as routed.
  // Without a channel count: a 4 by 4 matrix of false and the error.
  Reading<std::vector<std::vector<bool>>> GetRouting();

  basekit::Result<std::vector<std::string>> GetVolumeSections();
  // The section's "CHL" keys in the scheme, else the amplifier's channel count (with the error when
  // the scheme cannot be read or the section has no channel).
  Reading<std::int64_t> GetChannelsPerSection(const std::string& section);
  // One gain per channel of the section; a channel that cannot be read is 0. Never fails.
  std::vector<double> GetVolumes(const std::string& section);
  // Writes each gain with six decimals; goes on past a failed write and returns the last error.
  basekit::Result<void> SetVolumes(const std::string& section, const std::vector<double>& volumes);
  VolumeSpecs GetVolumeSpecs();

  // Each preset with its largest quantity (0 when unknown) and impedance (4 when unknown).
  basekit::Result<std::vector<StateFactoryPreset>> GetFactoryPresets();

  // Inputs, then outputs: 1 where the last level read is above -80, else 0.
  std::vector<std::vector<std::int64_t>> GetSignal() const;

  // Sets reboot-in-progress, then runs the reboot program and waits for it. When the program cannot
  // run or fails, the flag is set back, since no reboot will follow.
  basekit::Result<void> RebootDevice();

  // Ends the autosend task; safe to call more than once.
  void StopAutosend();

 private:
  struct Stubs;
  template <class Value, class Convert>
  Reading<std::vector<Value>> PerChannel(bool temperature, Convert convert);
  basekit::Result<std::string> Scheme();
  void OnAutosend(const std::string& table, const std::string& channel, float value);

  const BoardhalOptions options_;
  SettingsHandler& settings_;
  SectionReaders& readers_;
  basekit::Logger& log_;
  std::unique_ptr<Stubs> stubs_;
  mutable std::mutex signal_mutex_;
  std::vector<std::vector<std::int64_t>> signal_;  // the last level per channel, inputs then outputs
  std::unique_ptr<rpc::StreamFollower> autosend_;   // last: started once everything above is ready
};

}  // namespace cloudlink
