#pragma once
// The job scheduler. Every enabled task of an enabled story becomes one job:
//   - second, minute and hour jobs count their interval on the monotonic clock, from the tick that
//     ran them, so that a change of the wall clock never moves them;
//   - day and week jobs run at the local time `At` of a date: the date moves by calendar days or
//     weeks and `At` is placed on it as a local time, so that daylight saving never moves them. A
//     time that a spring change skips runs once, normalised (02:30 becomes 03:30); a time that an
//     autumn change repeats runs once, at its first occurrence.
// A tick runs every job that is due. When the wall clock jumps (it drifts from the monotonic clock
// by more than kJumpTolerance between ticks), day and week jobs are planned again from the new time:
// a time skipped by a forward jump of at most kShortJump still runs once, a longer forward jump
// (a board whose clock is set after boot) runs nothing it skipped, and after a backward jump nothing
// runs twice.
//
// The scheduler has no lock of its own: its owner holds one over it and the stories.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "src/model.h"

namespace basekit {
class Logger;
}

namespace timetabler {

inline constexpr std::size_t kMaxJobs = 10000;
inline constexpr std::chrono::seconds kJumpTolerance{3};
inline constexpr std::chrono::minutes kShortJump{5};

enum class Unit { kSeconds, kMinutes, kHours, kDays, kWeeks };

struct UnitSpec {
  Unit unit = Unit::kSeconds;
  int weekday = 0;  // weeks: Sunday 0 to Saturday 6
  bool operator==(const UnitSpec&) const = default;
};

// "second(s)" ... "week(s)", "sunday" ... "saturday", exactly; else "unrecognized time unit %s".
basekit::Result<UnitSpec> ParseUnit(std::string_view what);
// "H:M" or "H:M:S" (decimal, optional sign and leading zeros) as seconds after midnight; nothing
// for any other text.
std::optional<int> ParseAt(std::string_view at);

using WallSeconds = std::chrono::sys_seconds;

// The instant of a local time on a local date: the first one when the time occurs twice, the time
// moved on by the gap when it does not occur.
WallSeconds PlaceLocal(std::chrono::year_month_day date, int seconds_of_day);
std::chrono::year_month_day LocalDate(WallSeconds instant);

// What a fired job runs: copies of its task's action and hosts, made under the owner's lock.
struct Execution {
  Action action;
  std::vector<std::string> hosts;
};

class Scheduler {
 public:
  explicit Scheduler(basekit::Clock& clock) : clock_(clock) {}

  // Plans every enabled task of every enabled story again, from now. A story whose unit is not
  // recognised leaves only its own tasks without jobs; the first such error is returned at the end.
  // A story whose Every is not positive gets no jobs, with a warning. Past kMaxJobs the rest get
  // none and the rebuild fails with "cannot schedule more than 10000 jobs".
  basekit::Result<void> Rebuild(const std::vector<Story>& stories, basekit::Logger& log);
  void Clear() { jobs_.clear(); }

  // The tick at monotonic time `tick`: the executions of every job that is due, in job order.
  std::vector<Execution> Tick(basekit::Clock::Steady::time_point tick);

  // The first tick, of the ticks at `phase` plus whole seconds, at which a job is due; nothing
  // without jobs. Tests drive a year from one due tick to the next with it.
  std::optional<basekit::Clock::Steady::time_point> NextDueTick(basekit::Clock::Steady::time_point phase) const;

  std::size_t Jobs() const { return jobs_.size(); }

 private:
  struct Job {
    const Task* task;
    UnitSpec spec;
    int every;
    int at;
    basekit::Clock::Steady::time_point next_steady{};  // second, minute, hour jobs
    std::chrono::sys_days next_date{};                 // day and week jobs: the date of the next run
    WallSeconds next_wall{};                           //   and its instant
    std::optional<WallSeconds> last_run = {};          //   the planned instant of the last run
  };

  void Plan(Job& job, WallSeconds from) const;
  void PlanAfterRun(Job& job, WallSeconds now) const;
  void NoticeJump(basekit::Clock::Steady::time_point tick, WallSeconds now);

  basekit::Clock& clock_;
  std::vector<Job> jobs_;
  std::optional<std::pair<basekit::Clock::Steady::time_point, basekit::Clock::Wall::time_point>> last_tick_;
};

}  // namespace timetabler
