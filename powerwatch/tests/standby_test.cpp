// The auto-standby rule alone, over simulated time: readings, power reports and the decision of each
// second, without gRPC.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basekit/clock.h"
#include "src/standby.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;

// One thing that happens, then what the control task decides for the module's reported power.
struct Step {
  // Each operation acts on the rule or on the clock before the decision; kNothing asks for a
  // decision on the state as it stands.
  enum class Op { kRead, kWait, kReset, kThreshold, kNothing };
  Op op;
  double arg;      // kRead: level in dB; kWait: seconds; kReset: 1 on, 0 off; kThreshold: dB
  bool module_on;  // the module's power as last reported
  Action want;
};

using Op = Step::Op;
constexpr auto None = Action::kNone;
constexpr auto Standby = Action::kStandby;
constexpr auto Wake = Action::kWake;

// A case starts from a fresh rule and clock, so nothing carries over from the case before it;
// in_channels is the number of table entries that Fill creates.
struct Case {
  const char* name;
  AutoStandbyConfig rule;
  int in_channels;
  std::vector<Step> steps;
};

// ActivationTime counts minutes while the kWait steps count seconds: 10 here falls due after 600
// seconds. A reading of exactly -80 dB is still quiet.
const AutoStandbyConfig kActive{.Active = true, .SignalThreshold = -80, .ActivationTime = 10};

// The quiet time is measured from the first quiet reading. With -90 dB read at second 0, second
// 599 gives nothing and second 600 gives standby. In the power-on case the report at second 540
// clears the quiet, so 120 seconds later nothing is due although 660 have passed. The count
// restarts at the next quiet reading, not at the report: 599 seconds after it still gives nothing,
// although 719 have passed since the report.
TEST(AutoStandbyTest, DecidesEachSecondFromTheQuietTimeAndTheReportedPower) {
  const Case cases[] = {
      {"a new table is loud: an unreported module is woken, a reported one left on",
       kActive, 2,
       {{Op::kNothing, 0, false, Wake}, {Op::kNothing, 0, true, None}}},
      {"quiet for the activation time sends the module to standby, not a second earlier",
       kActive, 2,
       {{Op::kRead, -90, true, None}, {Op::kWait, 599, true, None}, {Op::kWait, 1, true, Standby},
        {Op::kRead, -90, false, None}}},
      {"the threshold itself counts as quiet",
       kActive, 1,
       {{Op::kRead, -80, true, None}, {Op::kWait, 600, true, Standby}}},
      {"one loud reading during the wait starts the quiet time anew",
       kActive, 2,
       {{Op::kRead, -90, true, None}, {Op::kWait, 300, true, None}, {Op::kRead, -70, true, None},
        {Op::kRead, -90, true, None}, {Op::kWait, 599, true, None}, {Op::kWait, 1, true, Standby}}},
      {"signal while in standby wakes the module at once",
       kActive, 2,
       {{Op::kRead, -90, true, None}, {Op::kWait, 600, true, Standby}, {Op::kReset, 0, false, None},
        {Op::kRead, -70, false, Wake}}},
      {"a power-on report restarts the quiet time",
       kActive, 2,
       {{Op::kRead, -90, true, None}, {Op::kWait, 540, true, None}, {Op::kReset, 1, true, None},
        {Op::kWait, 120, true, None}, {Op::kRead, -90, true, None}, {Op::kWait, 599, true, None},
        {Op::kWait, 1, true, Standby}}},
      {"a standby from elsewhere after quiet readings is left alone until signal returns",
       kActive, 2,
       {{Op::kRead, -90, true, None}, {Op::kReset, 0, false, None}, {Op::kWait, 3600, false, None},
        {Op::kRead, -70, false, Wake}}},
      {"a standby from elsewhere before any quiet reading is undone: the table still holds 24 dB",
       kActive, 2,
       {{Op::kReset, 0, false, Wake}}},
      {"a threshold lowered below the stored levels ends the quiet",
       {.Active = true, .SignalThreshold = -70, .ActivationTime = 1}, 1,
       {{Op::kRead, -75, true, None}, {Op::kWait, 60, true, Standby}, {Op::kThreshold, -80, true, None},
        {Op::kThreshold, -80, false, Wake}}},
      {"inactive: nothing is ever switched",
       {.Active = false, .SignalThreshold = -80, .ActivationTime = 1}, 2,
       {{Op::kNothing, 0, false, None}, {Op::kRead, -90, true, None}, {Op::kWait, 3600, true, None},
        {Op::kRead, -70, false, None}}},
      {"no input channels: the empty table is due at once",
       kActive, 0,
       {{Op::kNothing, 0, true, Standby}, {Op::kNothing, 0, false, None}, {Op::kRead, -70, true, Standby}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the rule, which keeps using it: moving this clock is the only way that time
    // passes for the decisions.
    basekit::ManualClock clock;
    AutoStandby standby(ServiceConfiguration{c.rule}, clock);
    standby.Fill(c.in_channels);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.op) {
        // Readings name CHL001 in every case, also where the table has two entries or none. With
        // no entries a loud -70 still ends in standby, because a reading adds no entry to the
        // table.
        case Op::kRead: standby.OnReading({.Table = "input", .Channel = "CHL001", .Value = static_cast<float>(step.arg)}); break;
        case Op::kWait: clock.Advance(std::chrono::seconds(static_cast<int>(step.arg))); break;
        case Op::kReset: standby.OnReset(step.arg != 0); break;
        case Op::kThreshold: {
          // Only the threshold changes; Active and ActivationTime are carried over from the
          // current rule. Lowering it from -70 to -80 turns a stored -75 dB from quiet to loud
          // without a new reading.
          AutoStandbyConfig rule = standby.Configuration().Autostandby;
          rule.SignalThreshold = static_cast<float>(step.arg);
          standby.SetConfiguration(rule);
          break;
        }
        case Op::kNothing: break;
      }
      // Decides after every step, with the power the step states. The rule's own earlier decision
      // does not change that power, so a step after a standby must say module_on false itself for
      // the module to count as off.
      EXPECT_EQ(FormatText(standby.Decide(step.module_on)), FormatText(step.want)) << "step " << i;
    }
  }
}

// Any quiet reading marks all entries and any loud one clears them all, so the channels do not
// keep levels of their own.
TEST(AutoStandbyTest, EveryEntryFollowsEveryReadingWhateverItsChannel) {
  basekit::ManualClock clock;
  AutoStandby standby(ServiceConfiguration{kActive}, clock);
  standby.Fill(3);
  auto table = standby.Take().table;
  ASSERT_EQ(table.size(), 3u);
  // A filled entry starts at 24 dB, far above the -80 threshold, and not valid, which is why a new
  // table counts as loud. Its table name is INPUT until a reading replaces it with its own
  // spelling.
  EXPECT_EQ(table.at("CHL003"), (TimestampedAutosend{.table = "INPUT", .channel = "CHL003", .value = 24, .ts = clock.Now(), .isValid = false}));

  clock.Advance(5s);
  standby.OnReading({.Table = "Input", .Channel = "CHL002", .Value = -95});
  // The manual clock stands still between calls, so this is exactly the time the reading was
  // stamped with.
  const auto quiet_since = clock.Now();
  clock.Advance(5s);
  standby.OnReading({.Table = "Input", .Channel = "CHL001", .Value = -85});  // still quiet: nothing moves
  // All three entries hold the first quiet reading, even its channel name CHL002. The later -85
  // changes neither value nor ts; if it moved ts, steady quiet readings would keep putting the
  // standby off.
  for (const auto& [key, entry] : standby.Take().table) {
    EXPECT_EQ(entry, (TimestampedAutosend{.table = "Input", .channel = "CHL002", .value = -95, .ts = quiet_since, .isValid = true})) << key;
  }

  standby.OnReading({.Table = "input", .Channel = "CHL001", .Value = -10});
  // The loud reading leaves -95 behind in the entries, so isValid, not the value, tells that the
  // quiet has ended.
  for (const auto& [key, entry] : standby.Take().table) {
    EXPECT_FALSE(entry.isValid) << key;
    EXPECT_EQ(entry.value, -95) << key << ": a loud reading only clears";
  }
}

// A standby report makes the entry valid with a ts one minute further back than the 10 minute
// activation time, so the quiet time already counts as over. The value stays at 24 dB, above the
// threshold, and so a module put in standby before any quiet reading is woken again.
TEST(AutoStandbyTest, AStandbyReportBackdatesTheQuietTimeBeyondTheActivationTime) {
  basekit::ManualClock clock;
  AutoStandby standby(ServiceConfiguration{kActive}, clock);
  standby.Fill(1);
  // The hour in between shows that ts is counted back from the report and not from the time of
  // Fill.
  clock.Advance(1h);
  standby.OnReset(false);
  const auto entry = standby.Take().table.at("CHL001");
  EXPECT_TRUE(entry.isValid);
  EXPECT_EQ(entry.ts, clock.Now() - 11min);
  EXPECT_EQ(entry.value, 24) << "the level stays";
}

}  // namespace
}  // namespace powerwatch
