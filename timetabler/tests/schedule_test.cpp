// The scheduler on a ManualClock: a year driven from one due tick to the next under two time zones,
// clock jumps, and the tables of units, times of day and first runs.

#include "src/schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "basekit/logger.h"
#include "progtest/time_zone.h"

namespace timetabler {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Steady = basekit::Clock::Steady;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

basekit::Logger& Quiet() {
  static basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  return log;
}

// The instant of a local date and time in the zone set now.
system_clock::time_point Local(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  return PlaceLocal(year_month_day(year(y), month(m), day(d)), hh * 3600 + mm * 60 + ss);
}

// "2026-03-29 03:30:00 +0200"
std::string LocalText(system_clock::time_point t) {
  const std::time_t c = system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&c, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
  return text;
}

Story OneTask(std::string what, int every, std::string at, std::string name = "s") {
  return Story{std::move(name), every, std::move(what), {Task{"t1", std::move(at), {"/a", {}}, {"h"}, true}}, true};
}

// Runs the scheduler from one due tick to the next, as its tick task would at every second, until
// the wall clock reaches `until`; the wall time of every run.
class Drive {
 public:
  explicit Drive(system_clock::time_point start) : clock(start), scheduler(clock), phase(clock.Now()) {}

  // The jobs point into the stories, which the drive keeps as the timetable does.
  basekit::Result<void> Build(std::vector<Story> list) {
    stories = std::move(list);
    return scheduler.Rebuild(stories, Quiet());
  }

  std::vector<system_clock::time_point> Until(system_clock::time_point until, std::size_t bound = 200000) {
    std::vector<system_clock::time_point> runs;
    for (std::size_t i = 0; i < bound; ++i) {
      auto next = scheduler.NextDueTick(phase);
      if (!next) break;
      const Steady::time_point tick = std::max(*next, last + 1s);
      if (clock.WallNow() + (tick - clock.Now()) > until) break;
      clock.Advance(tick - clock.Now());
      last = tick;
      for (std::size_t n = scheduler.Tick(tick).size(); n > 0; --n) runs.push_back(clock.WallNow());
    }
    return runs;
  }
  // One tick a second up to `seconds` from now, as the real tick task does.
  std::vector<system_clock::time_point> EverySecond(int seconds) {
    std::vector<system_clock::time_point> runs;
    for (int i = 0; i < seconds; ++i) {
      last += 1s;
      clock.Advance(last - clock.Now());
      for (std::size_t n = scheduler.Tick(last).size(); n > 0; --n) runs.push_back(clock.WallNow());
    }
    return runs;
  }

  std::vector<Story> stories;
  basekit::ManualClock clock;
  Scheduler scheduler;
  Steady::time_point phase;
  Steady::time_point last = phase;
};

std::vector<std::string> Texts(const std::vector<system_clock::time_point>& runs) {
  std::vector<std::string> texts;
  for (auto run : runs) texts.push_back(LocalText(run));
  return texts;
}

struct ZoneCase {
  const char* zone;
  std::string spring_day;  // the date of the change to summer time
  std::string autumn_day;
  std::string summer_offset;
  std::string repeated;  // a time of day the autumn change repeats
};

class AYear : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(AYear, DailyJobsRunAtTheirLocalTimeOnEveryDateOnce) {
  const ZoneCase& zone = GetParam();
  progtest::TimeZone tz(zone.zone);
  // 07:00 is plain; 02:30 is skipped by the spring change in both zones; the repeated time occurs
  // twice on the autumn day.
  for (const std::string& at : {std::string("07:00"), std::string("02:30"), zone.repeated}) {
    Drive drive(Local(2026, 1, 1, 0, 0));
    ASSERT_TRUE(drive.Build({OneTask("day", 1, at)}));
    const auto runs = Texts(drive.Until(Local(2027, 1, 1, 0, 0)));
    const int seconds = *ParseAt(at);
    std::vector<std::string> expected;
    for (sys_days d = sys_days(year(2026) / 1 / 1); d < sys_days(year(2027) / 1 / 1); d += days(1)) {
      expected.push_back(LocalText(PlaceLocal(year_month_day(d), seconds)));
    }
    ASSERT_EQ(runs.size(), 365u) << at;
    EXPECT_EQ(runs, expected) << at;
    for (const std::string& run : runs) {
      const bool skipped = at == "02:30" && run.starts_with(zone.spring_day);
      // The skipped time runs once, an hour on; every other run is at its time.
      EXPECT_EQ(run.substr(11, 8), skipped ? std::string("03:30:00") : at + ":00") << at << ": " << run;
    }
  }
  // The repeated time runs once, at its first occurrence (still summer time).
  Drive drive(Local(2026, 1, 1, 0, 0));
  ASSERT_TRUE(drive.Build({OneTask("day", 1, zone.repeated)}));
  EXPECT_THAT(Texts(drive.Until(Local(2027, 1, 1, 0, 0))),
              ::testing::Contains(zone.autumn_day + " " + zone.repeated + ":00 " + zone.summer_offset));
}

TEST_P(AYear, WeeklyAndIntervalJobsKeepTheirRhythm) {
  progtest::TimeZone tz(GetParam().zone);
  // Every second Monday at 07:00, from Thursday 2026-01-01: the Monday of this week has passed, so
  // the first run is two weeks after it.
  {
    Drive drive(Local(2026, 1, 1, 0, 0));
    ASSERT_TRUE(drive.Build({OneTask("monday", 2, "07:00")}));
    const auto runs = Texts(drive.Until(Local(2027, 1, 1, 0, 0)));
    std::vector<std::string> expected;
    for (sys_days d = sys_days(year(2026) / 1 / 12); d < sys_days(year(2027) / 1 / 1); d += days(14)) {
      expected.push_back(LocalText(PlaceLocal(year_month_day(d), 7 * 3600)));
    }
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(runs.size(), 26u);
  }
  // "week" is Sunday.
  {
    Drive drive(Local(2026, 1, 1, 0, 0));
    ASSERT_TRUE(drive.Build({OneTask("week", 1, "10:15:30")}));
    const auto runs = drive.Until(Local(2027, 1, 1, 0, 0));
    ASSERT_EQ(runs.size(), 52u);
    for (auto run : runs) EXPECT_THAT(LocalText(run), ::testing::HasSubstr(" 10:15:30 ")) << LocalText(run);
    EXPECT_EQ(LocalText(runs.front()).substr(0, 10), "2026-01-04");
  }
  // Every 5 minutes and every hour: the same interval on the monotonic clock all year.
  for (const auto& [what, every, interval] : {std::tuple{"minutes", 5, 300}, std::tuple{"hour", 1, 3600}}) {
    Drive drive(Local(2026, 1, 1, 0, 0));
    ASSERT_TRUE(drive.Build({OneTask(what, every, "")}));
    const auto start = drive.clock.WallNow();
    const auto runs = drive.Until(Local(2027, 1, 1, 0, 0));
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front() - start, seconds(interval));
    for (std::size_t i = 1; i < runs.size(); ++i) ASSERT_EQ(runs[i] - runs[i - 1], seconds(interval)) << i;
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(365 * 86400 / interval - (interval == 300 ? 0 : 0))) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Scheduler, AYear,
                         ::testing::Values(ZoneCase{"Europe/Berlin", "2026-03-29", "2026-10-25", "+0200", "02:30"},
                                           ZoneCase{"America/New_York", "2026-03-08", "2026-11-01", "-0400", "01:30"}),
                         [](const auto& info) { return std::string(info.index == 0 ? "Berlin" : "NewYork"); });

TEST(ClockJumps, AShortJumpForwardAcrossTheTimeRunsItOnce) {
  progtest::TimeZone tz("Europe/Berlin");
  Drive drive(Local(2026, 6, 15, 6, 59, 50));
  ASSERT_TRUE(drive.Build({OneTask("day", 1, "07:00")}));
  EXPECT_TRUE(drive.EverySecond(2).empty());
  drive.clock.JumpWall(30s);
  EXPECT_EQ(Texts(drive.EverySecond(5)), std::vector<std::string>{"2026-06-15 07:00:23 +0200"});
  EXPECT_EQ(Texts(drive.Until(Local(2026, 6, 16, 12, 0))), std::vector<std::string>{"2026-06-16 07:00:00 +0200"});
}

TEST(ClockJumps, ABoardWhoseClockIsSetAfterBootRunsNothingItSkipped) {
  progtest::TimeZone tz("Europe/Berlin");
  Drive drive(system_clock::time_point(10s));  // 1970, as a board without a battery clock starts
  ASSERT_TRUE(drive.Build({OneTask("day", 1, "07:00"), OneTask("tuesday", 1, "06:00", "w")}));
  EXPECT_TRUE(drive.EverySecond(3).empty());
  drive.clock.JumpWall(Local(2026, 6, 15, 12, 0) - drive.clock.WallNow());
  EXPECT_TRUE(drive.EverySecond(3).empty());
  EXPECT_EQ(Texts(drive.Until(Local(2026, 6, 16, 12, 0))),
            (std::vector<std::string>{"2026-06-16 06:00:00 +0200", "2026-06-16 07:00:00 +0200"}));
}

TEST(ClockJumps, AnHourBackAfterTheTimeDoesNotRunItAgain) {
  progtest::TimeZone tz("Europe/Berlin");
  Drive drive(Local(2026, 6, 15, 6, 59, 0));
  ASSERT_TRUE(drive.Build({OneTask("day", 1, "07:00")}));
  EXPECT_EQ(Texts(drive.EverySecond(70)), std::vector<std::string>{"2026-06-15 07:00:00 +0200"});
  drive.clock.JumpWall(-1h);
  EXPECT_EQ(Texts(drive.Until(Local(2026, 6, 16, 12, 0))), std::vector<std::string>{"2026-06-16 07:00:00 +0200"});
}

TEST(ClockJumps, MinuteJobsKeepTheirRhythmAcrossABackwardJump) {
  progtest::TimeZone tz("Europe/Berlin");
  Drive drive(Local(2026, 6, 15, 12, 0));
  ASSERT_TRUE(drive.Build({OneTask("minute", 1, "")}));
  const Steady::time_point built = drive.clock.Now();
  std::vector<Steady::time_point> at;
  for (int i = 0; i < 10; ++i) {
    if (i == 3) drive.clock.JumpWall(-1h);
    if (i == 6) drive.clock.JumpWall(+2h);
    ASSERT_EQ(drive.Until(Local(2027, 1, 1, 0, 0), 1).size(), 1u);
    at.push_back(drive.clock.Now());
  }
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i] - built, minutes(i + 1)) << i;
}

TEST(Units, WordsTheirUnitsAndWeekdays) {
  const std::vector<std::pair<std::string, UnitSpec>> known = {
      {"second", {Unit::kSeconds, 0}}, {"minutes", {Unit::kMinutes, 0}}, {"hours", {Unit::kHours, 0}},
      {"day", {Unit::kDays, 0}},       {"weeks", {Unit::kWeeks, 0}},     {"sunday", {Unit::kWeeks, 0}},
      {"monday", {Unit::kWeeks, 1}},   {"wednesday", {Unit::kWeeks, 3}}, {"saturday", {Unit::kWeeks, 6}}};
  for (const auto& [word, spec] : known) EXPECT_EQ(ParseUnit(word).value(), spec) << word;
  for (const char* word : {"Minutes", "mondays", "fortnight", ""}) {
    EXPECT_EQ(ParseUnit(word).error().Text(), std::string("unrecognized time unit ") + word);
  }
}

TEST(Units, TimesOfDay) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"7:5", 7 * 3600 + 5 * 60}, {"07:05:09", 7 * 3600 + 5 * 60 + 9}, {"+7:05", 7 * 3600 + 5 * 60}, {"00:00", 0},
      {"23:59:59", 86399},        {"24:00", std::nullopt},              {"12", std::nullopt},       {"12:30:60", std::nullopt},
      {"", std::nullopt},         {"7:5:1:0", std::nullopt},            {"a:00", std::nullopt},     {"-1:00", std::nullopt}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseAt(text), seconds) << text;
}

TEST(FirstRun, AMondayJobMadeOnAWednesdayMorning) {
  progtest::TimeZone tz("Europe/Berlin");
  for (const auto& [every, expected] : {std::pair{1, "2026-06-22 08:00:00 +0200"}, std::pair{2, "2026-06-29 08:00:00 +0200"}}) {
    Drive drive(Local(2026, 6, 17, 9, 30));  // a Wednesday
    ASSERT_TRUE(drive.Build({OneTask("monday", every, "08:00")}));
    const auto runs = Texts(drive.Until(Local(2026, 6, 30, 0, 0)));
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front(), expected) << every;
  }
  // A day job whose time is still ahead today runs today; one whose time has passed, Every days on.
  Drive drive(Local(2026, 6, 17, 9, 30));
  ASSERT_TRUE(drive.Build({OneTask("days", 3, "09:30:00", "a"), OneTask("days", 3, "09:29", "b")}));
  // (The first tick comes a second after the build.)
  EXPECT_THAT(Texts(drive.Until(Local(2026, 6, 20, 12, 0))),
              ElementsAre("2026-06-17 09:30:01 +0200", "2026-06-20 09:29:00 +0200", "2026-06-20 09:30:00 +0200"));
}

TEST(Rebuild, ABadStoryLeavesOnlyItsOwnTasksWithoutJobs) {
  progtest::TimeZone tz("Europe/Berlin");
  basekit::ManualClock clock(Local(2026, 6, 17, 9, 30));
  Scheduler scheduler(clock);
  Story disabled_task = OneTask("fortnight", 1, "07:00", "quiet");
  disabled_task.Tasks[0].Enabled = false;
  Story bad = OneTask("fortnight", 1, "07:00", "bad");
  Story also_bad = OneTask("Minutes", 1, "", "worse");
  Story zero = OneTask("minutes", 0, "", "zero");
  Story disabled = OneTask("minutes", 1, "", "off");
  disabled.Enabled = false;
  Story good = OneTask("minutes", 1, "", "good");
  good.Tasks.push_back(Task{"t2", "", {"/b", {}}, {}, false});
  good.Tasks.push_back(Task{"t3", "", {"/c", {}}, {}, true});
  Story bad_time = OneTask("day", 1, "24:00", "late");
  bad_time.Tasks.push_back(Task{"t4", "7:5", {"/d", {}}, {}, true});
  auto rebuilt = scheduler.Rebuild({disabled_task, bad, also_bad, zero, disabled, good, bad_time}, Quiet());
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().Text(), "unrecognized time unit fortnight");
  EXPECT_EQ(scheduler.Jobs(), 3u);  // good's t1 and t3, late's t4
}

TEST(Rebuild, PastTenThousandJobsTheRestGetNone) {
  basekit::ManualClock clock;
  Scheduler scheduler(clock);
  Story big = OneTask("minutes", 1, "");
  big.Tasks.assign(kMaxJobs + 5, big.Tasks[0]);
  auto rebuilt = scheduler.Rebuild({big}, Quiet());
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().Text(), "cannot schedule more than 10000 jobs");
  EXPECT_EQ(scheduler.Jobs(), kMaxJobs);
}

TEST(Tick, AnEverySecondJobRunsAtEveryTickAndCopiesItsTask) {
  Drive drive(system_clock::time_point(1000s));
  Story story = OneTask("second", 1, "");
  story.Tasks[0].Action = {"/dsp/OUTPUT/*/MUTE01/ON_OFF", {"1"}};
  story.Tasks[0].Hosts = {"amp-1", "127.0.0.1"};
  ASSERT_TRUE(drive.Build({story}));
  const auto& stories = drive.stories;
  drive.clock.Advance(300ms);  // ticks lie later in their second than the build
  drive.last += 300ms;
  for (int i = 0; i < 5; ++i) {
    drive.last += 1s;
    drive.clock.Advance(drive.last - drive.clock.Now());
    auto due = drive.scheduler.Tick(drive.last);
    ASSERT_EQ(due.size(), 1u) << i;
    EXPECT_EQ(due[0].action, stories[0].Tasks[0].Action);
    EXPECT_EQ(due[0].hosts, stories[0].Tasks[0].Hosts);
  }
}

}  // namespace
}  // namespace timetabler
