#pragma once
// The auto-standby rule: the level table, the running settings, and the decision taken each second.
// No gRPC in here: the server's tasks feed it readings and power reports and carry out its decisions.
//
// Every entry of the table stands for one input channel and says whether the input has been quiet
// (at or below the threshold) since its time stamp. Any reading updates every entry, whatever its
// channel: one reading above the threshold clears them all, and the next quiet one starts the quiet
// time of all anew.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "basekit/clock.h"
#include "basekit/format.h"
#include "src/configuration.h"

namespace powerwatch {

// One meter reading of the autosend stream.
struct AutosendReading {
  std::string Table;
  std::string Channel;
  float Value = 0;  // dB
};

// One entry of the level table.
struct TimestampedAutosend {
  std::string table;
  std::string channel;
  float value = 0;
  basekit::Clock::Steady::time_point ts{};
  bool isValid = false;  // quiet since ts

  bool operator==(const TimestampedAutosend&) const = default;
};

enum class Action { kNone, kStandby, kWake };

std::string FormatText(Action action);

class AutoStandby {
 public:
  using Table = std::map<std::string, TimestampedAutosend>;

  AutoStandby(ServiceConfiguration configuration, basekit::Clock& clock);

  // One entry per input channel, CHL001 to CHL<in_channels>, each loud (24 dB) and not quiet.
  void Fill(std::int64_t in_channels);

  // A reading from the stream, against the threshold of this moment.
  void OnReading(const AutosendReading& reading);

  // The module's power as a "Power" notification reported it. On: the quiet time starts again from
  // now. Off: the table counts as long quiet, so that a standby the power manager did not ask for is
  // not undone until a level above the threshold arrives.
  void OnReset(bool module_on);

  // What the control task does this second, given the module's reported power.
  Action Decide(bool module_on) const;

  ServiceConfiguration Configuration() const;
  void SetConfiguration(const AutoStandbyConfig& autostandby);
  void SetActive(bool active);

  // A copy of the table, and how many readings and resets have been applied, for tests and logs.
  struct Snapshot {
    Table table;
    ServiceConfiguration configuration;
    std::uint64_t readings = 0;
    std::uint64_t resets = 0;
    float last_value = 0;  // of the last reading
  };
  Snapshot Take() const;
  // Waits (in real time, at most `timeout`) until `ready` holds for the state: readings and resets
  // come from other tasks, so tests wait for them to be applied.
  bool WaitFor(const std::function<bool(const Snapshot&)>& ready, std::chrono::milliseconds timeout) const;

 private:
  Snapshot TakeLocked() const;

  basekit::Clock& clock_;
  mutable std::mutex mutex_;  // the table and the settings: one whole update or scan at a time
  mutable std::condition_variable changed_;
  ServiceConfiguration configuration_;
  Table table_;
  std::uint64_t readings_ = 0;
  std::uint64_t resets_ = 0;
  float last_value_ = 0;
};

}  // namespace powerwatch
