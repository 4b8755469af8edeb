#pragma once
// A logger for tests: a fixed wall time in UTC, every printed line and journal entry recorded.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/clock.h"
#include "src/logger.h"

namespace ndirelay::testing {

// 2024-03-05 14:07:09.750 UTC: the fraction shows that the time is cut to whole seconds.
inline basekit::Clock::Wall::time_point FixedWallTime() {
  using namespace std::chrono;
  return sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9} + milliseconds{750};
}

// The clock of the tests: the wall time stands at FixedWallTime and its readings are counted; the
// monotonic time moves only by Advance, or by a pause, which moves it on to the pause's end at once,
// as if the pausing task had waited that long.
class TestClock final : public basekit::Clock {
 public:
  Steady::time_point Now() const override { return manual_.Now(); }
  Wall::time_point WallNow() const override {
    ++wall_readings;
    return FixedWallTime();
  }
  void Advance(Steady::duration by) { manual_.Advance(by); }

  // Called at the start of every pause with its length, before the time moves on.
  std::function<void(Steady::duration)> on_sleep;

  mutable std::atomic<int> wall_readings{0};

 protected:
  bool DoSleepUntil(Steady::time_point deadline, std::stop_token) override {
    const auto now = manual_.Now();
    if (on_sleep) on_sleep(deadline - now);
    if (deadline > now) manual_.Advance(deadline - now);
    return true;
  }

 private:
  basekit::ManualClock manual_;
};

struct JournalEntry {
  int priority;
  std::string text;
  bool operator==(const JournalEntry&) const = default;
};

// Records what a Logger prints and journals, safe from any thread.
class Recorder {
 public:
  explicit Recorder(basekit::Clock& clock, std::int32_t filter = 0)
      : logger(
            clock, [this](std::string_view bytes) { Add(lines_, std::string(bytes)); },
            [this](int priority, const std::string& text) { Add(journal_, JournalEntry{priority, text}); }) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    logger.logLevel = filter;
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<JournalEntry> Journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
  }
  // Every printed line's text alone: colour, time and the closing sequence taken off.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : Lines()) {
      const std::size_t colour = line.find('m') + 1;
      const std::size_t start = colour + std::string_view("2024-03-05 14:07:09 - ").size();
      const std::size_t end = line.size() - std::string_view("\x1b[0m\n").size();
      texts.push_back(line.substr(start, end - start));
    }
    return texts;
  }
  // The printed texts whose message, after the location prefix, is exactly `message`.
  std::size_t Count(std::string_view message) const {
    std::size_t count = 0;
    for (const std::string& text : Texts()) {
      const std::size_t prefix = text.find(" - ");
      if (prefix != std::string::npos && text.substr(prefix + 3) == message) ++count;
    }
    return count;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    journal_.clear();
  }

 private:
  template <class T>
  void Add(std::vector<T>& list, T item) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(item));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<JournalEntry> journal_;

 public:
  Logger logger;
};

}  // namespace ndirelay::testing
