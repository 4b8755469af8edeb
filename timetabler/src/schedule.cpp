/*
 * Turns enabled tasks into jobs and tells which of them are due at a tick. Rebuild plans the jobs:
 * seconds, minutes and hours count on the steady clock, days and weeks are local dates and times
 * on the wall clock. Tick first lets NoticeJump replan after a moved wall clock, then hands out
 * the action and hosts of each due job and sets its next time. Jobs point into the stories given
 * to Rebuild, so those must stay in place until the next Rebuild. Nothing here locks, so calls
 * must not overlap.
 */
#include "src/schedule.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "basekit/format.h"
#include "basekit/logger.h"

namespace timetabler {
namespace {

using namespace std::chrono;
using Steady = basekit::Clock::Steady;

// Words match exactly, in lower case. The number is the weekday counted from Sunday as 0, as
// c_encoding does in Plan, so week and weeks mean the same as sunday; for the other units it is
// not used.
constexpr struct {
  std::string_view word;
  UnitSpec spec;
} kUnits[] = {
    {"second", {Unit::kSeconds, 0}}, {"seconds", {Unit::kSeconds, 0}}, {"minute", {Unit::kMinutes, 0}},
    {"minutes", {Unit::kMinutes, 0}}, {"hour", {Unit::kHours, 0}},     {"hours", {Unit::kHours, 0}},
    {"day", {Unit::kDays, 0}},        {"days", {Unit::kDays, 0}},      {"week", {Unit::kWeeks, 0}},
    {"weeks", {Unit::kWeeks, 0}},     {"sunday", {Unit::kWeeks, 0}},   {"monday", {Unit::kWeeks, 1}},
    {"tuesday", {Unit::kWeeks, 2}},   {"wednesday", {Unit::kWeeks, 3}}, {"thursday", {Unit::kWeeks, 4}},
    {"friday", {Unit::kWeeks, 5}},    {"saturday", {Unit::kWeeks, 6}},
};

// Decides which half of a job is in use: next_steady when true, or at, next_date, next_wall and
// last_run when false. Steady jobs ignore the task's At and are untouched by changes of the wall
// clock.
bool CountsOnMonotonicClock(Unit unit) { return unit == Unit::kSeconds || unit == Unit::kMinutes || unit == Unit::kHours; }

Steady::duration UnitLength(Unit unit) {
  switch (unit) {
    case Unit::kSeconds:
      return seconds(1);
    case Unit::kMinutes:
      return minutes(1);
    case Unit::kHours:
      return hours(1);
    default:
      return hours(24);
  }
}

// A whole decimal number or nothing: +7 gives 7, while an empty field, 7x or a number too big for
// int gives none. from_chars does not take a plus itself, and the range is left to ParseAt.
std::optional<int> Field(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The local calendar time of an instant, through the C library (the process's time zone).
std::tm LocalTm(WallSeconds instant) {
  const std::time_t t = system_clock::to_time_t(instant);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

basekit::Result<UnitSpec> ParseUnit(std::string_view what) {
  for (const auto& unit : kUnits) {
    if (unit.word == what) return unit.spec;
  }
  return basekit::Fail(basekit::Format("unrecognized time unit %s", what));
}

// Seconds since midnight from H:M or H:M:S, without need of leading zeros: 8:5 gives 8 * 3600 + 5
// * 60 = 29100. A missing minute, a trailing colon and 24:00 all give nothing.
std::optional<int> ParseAt(std::string_view at) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = at.find(':', start);
    fields.push_back(at.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
  const auto hour = Field(fields[0]);
  const auto minute = Field(fields[1]);
  const auto second = fields.size() == 3 ? Field(fields[2]) : std::optional<int>(0);
  if (!hour || !minute || !second || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 ||
      *second > 59) {
    return std::nullopt;
  }
  return *hour * 3600 + *minute * 60 + *second;
}

year_month_day LocalDate(WallSeconds instant) {
  const std::tm tm = LocalTm(instant);
  return year_month_day{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                        day(static_cast<unsigned>(tm.tm_mday))};
}

WallSeconds PlaceLocal(year_month_day date, int seconds_of_day) {
  // The local time read as UTC, less each offset that holds within half a day of it: an offset
  // under which the instant reads back as that local time gives an occurrence. localtime_r only,
  // which reads the zone once, where mktime looks at it again at every call.
  const WallSeconds as_utc = WallSeconds(sys_days(date)) + seconds(seconds_of_day);
  std::optional<WallSeconds> first, latest;
  // With a change from +1 to +2 hours at 02:00, 02:30 gives the candidates 00:30 and 01:30 UTC;
  // neither reads back as 02:30, so the later one is used, 03:30 local. When the clock goes back
  // at 03:00 instead, both read back as 02:30 and the earlier one is kept, so the job runs once.
  for (const auto probe : {as_utc - hours(12), as_utc + hours(12)}) {
    const WallSeconds instant = as_utc - seconds(LocalTm(probe).tm_gmtoff);
    if (!latest || instant > *latest) latest = instant;
    const std::tm back = LocalTm(instant);
    const WallSeconds read_back = WallSeconds(sys_days(year(back.tm_year + 1900) / (back.tm_mon + 1) / back.tm_mday)) +
                                  hours(back.tm_hour) + minutes(back.tm_min) + seconds(back.tm_sec);
    if (read_back == as_utc && (!first || instant < *first)) first = instant;
  }
  if (first) return *first;
  // In a gap: the offset before it applies, which moves the time on by the gap.
  return *latest;
}

// Finds the first occurrence not before `from`, starting at its date, or for weeks at the wanted
// weekday of that week, and moving on by whole steps. For monday every 2, asked on a Wednesday,
// the start is two days back, so the job lands 12 days ahead. Occurrences up to last_run are
// passed over as well, so a clock set back does not run them again.
void Scheduler::Plan(Job& job, WallSeconds from) const {
  sys_days date = sys_days(LocalDate(from));
  if (job.spec.unit == Unit::kWeeks) {
    const int today = static_cast<int>(weekday(date).c_encoding());
    date += days(job.spec.weekday - today);  // within the week, Sunday to Saturday
  }
  const int step = job.spec.unit == Unit::kWeeks ? 7 * job.every : job.every;
  WallSeconds next = PlaceLocal(year_month_day(date), job.at);
  // At most a few steps: `from` lies within a step of the first date.
  for (int i = 0; i < 1000 && (next < from || (job.last_run && next <= *job.last_run)); ++i) {
    date += days(step);
    next = PlaceLocal(year_month_day(date), job.at);
  }
  job.next_date = date;
  job.next_wall = next;
}

// Counts from the planned date, not from today, to keep the rhythm: every 3 days from the 1st
// gives the 4th, and if that has passed by now, the 7th. Missed occurrences are skipped, not made
// up.
void Scheduler::PlanAfterRun(Job& job, WallSeconds now) const {
  const int step = job.spec.unit == Unit::kWeeks ? 7 * job.every : job.every;
  sys_days date = job.next_date + days(step);
  WallSeconds next = PlaceLocal(year_month_day(date), job.at);
  for (int i = 0; i < 100000 && next <= now; ++i) {
    date += days(step);
    next = PlaceLocal(year_month_day(date), job.at);
  }
  job.next_date = date;
  job.next_wall = next;
}

basekit::Result<void> Scheduler::Rebuild(const std::vector<Story>& stories, basekit::Logger& log) {
  jobs_.clear();
  const Steady::time_point now = clock_.Now();
  const WallSeconds wall = time_point_cast<seconds>(clock_.WallNow());
  // An error does not stop the rebuild: the other stories still get their jobs, and only the first
  // error is returned.
  std::optional<basekit::Error> first_error;
  const auto fail = [&](basekit::Error error) {
    if (!first_error) first_error = std::move(error);
  };
  for (const Story& story : stories) {
    if (!story.Enabled) continue;
    const bool any_enabled = std::ranges::any_of(story.Tasks, [](const Task& t) { return t.Enabled; });
    if (!any_enabled) continue;
    auto spec = ParseUnit(story.What);
    if (!spec) {
      fail(spec.error());
      continue;
    }
    // A step of zero would never move a date on, and would make a steady job due at every tick.
    if (story.Every <= 0) {
      log.Warning("story %s runs every %d %s: its tasks get no job", story.Name, story.Every, story.What);
      continue;
    }
    for (const Task& task : story.Tasks) {
      if (!task.Enabled) continue;
      // Two tasks of one story with one identifier both get jobs for the first of them.
      const Task* found = &*std::ranges::find_if(story.Tasks, [&](const Task& t) { return t.Id == task.Id; });
      Job job{found, *spec, story.Every, 0};
      if (!CountsOnMonotonicClock(spec->unit)) {
        const auto at = ParseAt(found->At);
        if (!at) {
          log.Debug("task %s of story %s has no valid time of day %q: it never runs", found->Id, story.Name, found->At);
          continue;
        }
        job.at = *at;
      }
      if (jobs_.size() >= kMaxJobs) {
        fail(basekit::Error(basekit::Format("cannot schedule more than %d jobs", kMaxJobs)));
        break;
      }
      if (CountsOnMonotonicClock(spec->unit)) {
        // The first run comes a full period after the rebuild, so each Rebuild starts the count of
        // steady jobs anew.
        job.next_steady = now + UnitLength(spec->unit) * job.every;
      } else {
        Plan(job, wall);
      }
      jobs_.push_back(job);
    }
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

void Scheduler::NoticeJump(Steady::time_point tick, WallSeconds now) {
  const auto wall_now = clock_.WallNow();
  if (last_tick_) {
    // The time the wall clock gained on the steady clock since the last tick. If the steady clock
    // moved 1 s and the wall clock 31 s, the drift is 30 s; a clock set back gives a negative
    // drift. The first tick has nothing to compare with and is only recorded.
    const auto drift = (wall_now - last_tick_->second) - (tick - last_tick_->first);
    if (drift > kJumpTolerance || drift < -kJumpTolerance) {
      const WallSeconds before = time_point_cast<seconds>(last_tick_->second);
      for (Job& job : jobs_) {
        if (CountsOnMonotonicClock(job.spec.unit)) continue;
        // A short jump forward: what it skipped is still due now, once.
        const bool skipped_shortly = drift > kJumpTolerance && drift <= kShortJump && job.next_wall > before &&
                                     job.next_wall <= now;
        // A job left alone keeps its past next_wall, so the loop in Tick finds it due at once. The
        // others are planned afresh from the new time.
        if (!skipped_shortly) Plan(job, now);
      }
    }
  }
  last_tick_ = {tick, wall_now};
}

std::vector<Execution> Scheduler::Tick(Steady::time_point tick) {
  const WallSeconds now = time_point_cast<seconds>(floor<seconds>(clock_.WallNow()));
  // Must come before the loop, or jobs would be judged by times planned before the jump.
  NoticeJump(tick, now);
  std::vector<Execution> due;
  for (Job& job : jobs_) {
    if (CountsOnMonotonicClock(job.spec.unit)) {
      if (job.next_steady > tick) continue;
      // Counted from this tick, not from the due time: a 10 s job due at 100 s but seen at 103 s
      // is next due at 113 s, with no burst to catch up.
      job.next_steady = tick + UnitLength(job.spec.unit) * job.every;
    } else {
      if (job.next_wall > now) continue;
      job.last_run = job.next_wall;
      PlanAfterRun(job, now);
    }
    due.push_back({job.task->Action, job.task->Hosts});
  }
  return due;
}

// Gives the tick, phase plus whole seconds, at which the earliest job is found due, or nothing
// without jobs. Wall times are converted by their distance from the present wall time, so the
// answer no longer fits once that clock is moved or the jobs change.
std::optional<Steady::time_point> Scheduler::NextDueTick(Steady::time_point phase) const {
  const Steady::time_point now = clock_.Now();
  const auto wall = clock_.WallNow();
  std::optional<Steady::time_point> earliest;
  for (const Job& job : jobs_) {
    const Steady::time_point at = CountsOnMonotonicClock(job.spec.unit)
                                      ? job.next_steady
                                      : now + duration_cast<Steady::duration>(job.next_wall - wall);
    if (!earliest || at < *earliest) earliest = at;
  }
  if (!earliest) return std::nullopt;
  // An overdue job counts as due now, so the answer never lies before the present. With phase 0, a
  // job due at 2.3 s gives 3 s, and one due at exactly 2 s gives 2 s.
  const auto after = std::max(*earliest, now) - phase;
  const auto ticks = (after + seconds(1) - Steady::duration(1)) / seconds(1);  // rounded up
  return phase + seconds(ticks);
}

}  // namespace timetabler
