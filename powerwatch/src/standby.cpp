/*
 * Turns input levels and power reports into a standby or wake decision. Readings and resets
 * rewrite the stamps and quiet flags of entries that Fill has made, and Decide compares these with
 * the running settings without changing anything. One mutex covers the table, the settings and the
 * counters, and each change wakes WaitFor.
 */
#include "src/standby.h"

#include <algorithm>

#include "basekit/text.h"

namespace powerwatch {
namespace {

// The level an entry starts with: loud, so that a module is never sent to standby on a table that
// has seen no reading yet.
constexpr float kStartLevel = 24.0F;

// Longer than any quiet time that matters, and short enough that time arithmetic cannot overflow.
constexpr std::int64_t kMaxMinutes = 1'000'000;

}  // namespace

std::string FormatText(Action action) {
  switch (action) {
    case Action::kNone: return "none";
    case Action::kStandby: return "standby";
    case Action::kWake: return "wake";
  }
  return "unknown";
}

AutoStandby::AutoStandby(ServiceConfiguration configuration, basekit::Clock& clock)
    : clock_(clock), configuration_(configuration) {}

void AutoStandby::Fill(std::int64_t in_channels) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.Now();
  for (std::int64_t n = 1; n <= in_channels; ++n) {
    const std::string key = basekit::ChannelKey(static_cast<int>(n));
    table_[key] = {.table = "INPUT", .channel = key, .value = kStartLevel, .ts = now, .isValid = false};
  }
  changed_.notify_all();
}

void AutoStandby::OnReading(const AutosendReading& reading) {
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    const float threshold = configuration_.Autostandby.SignalThreshold;
    const bool quiet = reading.Value <= threshold;
    for (auto& [key, entry] : table_) {
      // Only the change from loud to quiet sets the stamp. Further quiet readings leave the entry
      // alone, since a new stamp each time would keep the quiet time from ever adding up.
      if (quiet && !entry.isValid) {
        entry = {.table = reading.Table, .channel = reading.Channel, .value = reading.Value, .ts = now, .isValid = true};
      } else if (!quiet && entry.isValid) {
        entry.isValid = false;
      }
    }
    ++readings_;
    last_value_ = reading.Value;
  }
  changed_.notify_all();
}

void AutoStandby::OnReset(bool module_on) {
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    const std::int64_t minutes = std::clamp<std::int64_t>(configuration_.Autostandby.ActivationTime, 0, kMaxMinutes);
    for (auto& [key, entry] : table_) {
      if (module_on) {
        entry.ts = now;
        entry.isValid = false;
      } else {
        // With an ActivationTime of 10 the stamp lands 11 minutes back, so Decide's time test
        // passes at once. The clamp turns a negative setting into 0, which gives one minute.
        entry.ts = now - std::chrono::minutes(minutes + 1);
        entry.isValid = true;
      }
    }
    ++resets_;
  }
  changed_.notify_all();
}

Action AutoStandby::Decide(bool module_on) const {
  std::lock_guard lock(mutex_);
  const AutoStandbyConfig& rule = configuration_.Autostandby;
  if (!rule.Active) return Action::kNone;
  const auto now = clock_.Now();
  bool due = true;  // an empty table is quiet and due at once
  for (const auto& [key, entry] : table_) {
    // The level is compared again because the threshold may have been lowered since: an entry
    // stored at -85 under -80 is no longer quiet under -90.
    const bool quiet = entry.isValid && entry.value <= rule.SignalThreshold;
    // Fractions of a minute count: with a setting of 10, 9.9 minutes is too early and exactly 10
    // is due.
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - entry.ts).count();
    if (!quiet || minutes < static_cast<double>(rule.ActivationTime)) {
      due = false;
      break;
    }
  }
  if (due && module_on) return Action::kStandby;
  if (!due && !module_on) return Action::kWake;
  return Action::kNone;
}

ServiceConfiguration AutoStandby::Configuration() const {
  std::lock_guard lock(mutex_);
  return configuration_;
}

void AutoStandby::SetConfiguration(const AutoStandbyConfig& autostandby) {
  {
    std::lock_guard lock(mutex_);
    // The stamps stay, so inputs quiet for 5 minutes become due at the next Decide when the time
    // drops from 10 to 3.
    configuration_.Autostandby = autostandby;
  }
  changed_.notify_all();
}

void AutoStandby::SetActive(bool active) {
  {
    std::lock_guard lock(mutex_);
    configuration_.Autostandby.Active = active;
  }
  changed_.notify_all();
}

AutoStandby::Snapshot AutoStandby::TakeLocked() const {
  return {.table = table_, .configuration = configuration_, .readings = readings_, .resets = resets_,
          .last_value = last_value_};
}

AutoStandby::Snapshot AutoStandby::Take() const {
  std::lock_guard lock(mutex_);
  return TakeLocked();
}

bool AutoStandby::WaitFor(const std::function<bool(const Snapshot&)>& ready, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with the mutex held, so `ready` must look only at its snapshot; calling a
  // locking method of this object from it would deadlock.
  return changed_.wait_for(lock, timeout, [&] { return ready(TakeLocked()); });
}

}  // namespace powerwatch
