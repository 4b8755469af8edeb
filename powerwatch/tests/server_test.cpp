// The power manager's tasks together, against simhal (the simulated hardware daemon, which reports
// its power in "Power" notifications) and a fake configuration hub, with the control task's seconds
// and the quiet minutes in simulated time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "basekit/clock.h"
#include "basekit/text.h"
#include "hub.h"
#include "simhal/simhal.h"
#include "src/server.h"
#include "support.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kPatience = 10s;

const AutoStandbyConfig kRule{.Active = true, .SignalThreshold = -80, .ActivationTime = 10};

// One thing a scenario does or checks.
struct Step {
  enum class Op {
    kLevel,       // the input meter reads `level`; waits until powerwatch has applied such a reading
    kTick,        // simulated time moves on by `time`; `sleepers` tasks wait on the clock before and after
    kPowerCalls,  // the Power requests the hardware daemon has had so far, their parameters joined by blanks
    kReported,    // waits until powerwatch holds the module's power as `on`, reported and applied
    kRelay,       // the hub relays notifications (`on`) or holds them back
    kFrontPanel,  // the module is switched `on` or off at the device, not by powerwatch
    kHalDown,     // the hardware daemon stops
    kHalUp,       // the hardware daemon starts again at the same address
    kLogged,      // powerwatch has logged a line holding `text`
    kHalCall,     // the hardware daemon's last call of the method `text` had the request `request`
  };
  Op op;
  float level = 0;
  std::chrono::seconds time{0};
  int sleepers = 1;
  bool on = false;
  std::string text = {};
  std::string request = {};
};

Step Level(float level) { return {.op = Step::Op::kLevel, .level = level}; }
Step Tick(std::chrono::seconds time, int sleepers = 1) { return {.op = Step::Op::kTick, .time = time, .sleepers = sleepers}; }
Step PowerCalls(std::string calls) { return {.op = Step::Op::kPowerCalls, .text = std::move(calls)}; }
Step Reported(bool on) { return {.op = Step::Op::kReported, .on = on}; }
Step Relay(bool on) { return {.op = Step::Op::kRelay, .on = on}; }
Step FrontPanel(bool on) { return {.op = Step::Op::kFrontPanel, .on = on}; }
Step HalDown() { return {.op = Step::Op::kHalDown}; }
Step HalUp() { return {.op = Step::Op::kHalUp}; }
Step Logged(std::string text) { return {.op = Step::Op::kLogged, .text = std::move(text)}; }
Step HalCall(std::string method, std::string request) {
  return {.op = Step::Op::kHalCall, .text = std::move(method), .request = std::move(request)};
}

class PowerwatchServerTest : public ::testing::Test {
 protected:
  ~PowerwatchServerTest() override {
    if (server_) server_->Stop();
  }

  void StartHal() {
    auto hal = simhal::SimHal::Start({.address = hal_address_,
                                      .notification_address = hub_.fake.Address(),
                                      .autosend_interval = 5ms});
    ASSERT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    hal_address_ = hal_->Address();
    hal_->SetMeterLevel("input", "CHL001", level_);
  }

  void StartServer(AutoStandbyConfig rule = kRule, std::string module = "DA4", int in_channels = 2) {
    ASSERT_TRUE(testing::kRebootGuard);
    if (!hal_) StartHal();
    confsections::AmplifierStruct amplifier;
    amplifier.Module1 = std::move(module);
    amplifier.InChannels = in_channels;
    server_ = std::make_unique<PowerwatchServer>(
        Settings(folder_.Path("limits.json")),
        ServiceConfiguration{rule}, amplifier, log_.logger(), clock_);
    ASSERT_TRUE(hub_.fake.WaitForStreams(testing::kOpenNotificationStream, 1));
    if (!HasNoModule(amplifier)) {
      ASSERT_TRUE(hal_->WaitForStreams("GetAutosendData", 1));
    }
  }

  // The watchdog's programs are the stand-ins even where it does not run.
  ServerSettings Settings(std::string conf) const {
    return {.conf = std::move(conf),
            .hal_address = hal_address_,
            .notification_address = hub_.fake.Address(),
            .watchdog = {.meminfo = folder_.Path("meminfo"),
                         .top = testing::Standin("top"),
                         .reboot = testing::Standin("umount-and-reboot.sh"),
                         .memdump = folder_.Path("mem.dump")}};
  }

  std::string PowerRequests() const {
    std::vector<std::string> calls;
    for (const auto& call : hal_->Calls("Power")) calls.push_back(call.request.substr(call.request.find('"') + 1, 1));
    return basekit::Join(calls, " ");
  }

  void Run(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i);
      const Step& step = steps[i];
      switch (step.op) {
        case Step::Op::kLevel: {
          const std::uint64_t before = server_->Standby().Take().readings;
          level_ = step.level;
          hal_->SetMeterLevel("input", "CHL001", step.level);
          ASSERT_TRUE(server_->Standby().WaitFor(
              [&](const AutoStandby::Snapshot& s) { return s.readings > before && s.last_value == step.level; }, kPatience));
          break;
        }
        case Step::Op::kTick:
          // Before: the tasks wait, so that their deadlines are counted from the time before the move.
          // After: they wait again, so whatever they did at the new time is done.
          clock_.WaitForSleepers(step.sleepers);
          clock_.Advance(step.time);
          clock_.WaitForSleepers(step.sleepers);
          break;
        case Step::Op::kPowerCalls: {
          // A call made by a task that another task's wait let through is waited for.
          const int expected = step.text.empty() ? 0 : static_cast<int>(basekit::Split(step.text, " ").size());
          if (expected > 0) {
            EXPECT_TRUE(hal_->WaitForCalls("Power", expected));
          }
          EXPECT_EQ(PowerRequests(), step.text);
          break;
        }
        case Step::Op::kReported:
          ASSERT_TRUE(server_->Standby().WaitFor(
              [&](const AutoStandby::Snapshot& s) {
                return server_->ModulePowerStatus() == step.on && s.resets == static_cast<std::uint64_t>(hub_.relayed_power.load());
              },
              kPatience))
              << log_.All();
          break;
        case Step::Op::kRelay:
          // What the daemon broadcast so far is dealt with under the old rule first.
          ASSERT_TRUE(testing::Eventually([&] { return hub_.handled.load() >= hal_->CallCount("Power"); }));
          hub_.relay = step.on;
          break;
        case Step::Op::kFrontPanel:
          hal_->SetPower(step.on);
          break;
        case Step::Op::kHalDown:
          hal_.reset();
          clock_.WaitForSleepers(2);  // the control task, and the receiver waiting to reopen its stream
          break;
        case Step::Op::kHalUp:
          StartHal();
          break;
        case Step::Op::kLogged:
          EXPECT_GE(log_.Count(step.text), 1) << log_.All();
          break;
        case Step::Op::kHalCall: {
          ASSERT_TRUE(hal_->WaitForCalls(step.text, 1));
          EXPECT_EQ(hal_->Calls(step.text).back().request, step.request);
          break;
        }
      }
      if (HasFatalFailure()) return;
    }
  }

  testing::TempFolder folder_;
  testing::LogLines log_;
  basekit::ManualClock clock_;
  testing::Hub hub_;
  std::string hal_address_ = "127.0.0.1:0";
  float level_ = -70;  // the input plays until a scenario says otherwise
  std::unique_ptr<simhal::SimHal> hal_;
  std::unique_ptr<PowerwatchServer> server_;
};

struct Scenario {
  const char* name;
  AutoStandbyConfig rule;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Every scenario starts as powerwatch does: the module's power not yet reported, so the first tick
// asks for power-on; the daemon's answer, a "Power" notification, tells the module is on.
class AutoStandbyScenarioTest : public PowerwatchServerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(AutoStandbyScenarioTest, Runs) {
  StartServer(GetParam().rule);
  if (HasFatalFailure()) return;
  Run(GetParam().steps);
}

const Scenario kScenarios[] = {
    {"QuietInputGoesToStandbyAfterTheActivationTimeAndSignalWakesIt",
     kRule,
     {Tick(1s), PowerCalls("1"), Reported(true), Level(-90), Tick(9min + 59s), PowerCalls("1"), Tick(1s),
      PowerCalls("1 0"), Reported(false), Tick(1s), Tick(1h), PowerCalls("1 0"), Level(-70), Tick(1s),
      PowerCalls("1 0 1"), Reported(true), Tick(1s), PowerCalls("1 0 1")}},
    {"ALoudReadingDuringTheWaitStartsTheQuietTimeAnew",
     kRule,
     {Tick(1s), Reported(true), Level(-90), Tick(5min), Level(-70), Level(-90), Tick(9min + 59s), PowerCalls("1"),
      Tick(1s), PowerCalls("1 0")}},
    {"TheThresholdCountsAsQuiet",
     {.Active = true, .SignalThreshold = -75, .ActivationTime = 1},
     {Tick(1s), Reported(true), Level(-75), Tick(59s), PowerCalls("1"), Tick(1s), PowerCalls("1 0")}},
    {"AModuleReportedLateIsAskedForEverySecondUntilItIsReported",
     kRule,
     {Relay(false), Tick(1s), PowerCalls("1"), Tick(1s), Tick(1s), PowerCalls("1 1 1"), Relay(true), Tick(1s),
      PowerCalls("1 1 1 1"), Reported(true), Tick(1s), Tick(1s), PowerCalls("1 1 1 1")}},
    {"AStandbyAtTheDeviceIsKeptUntilSignalReturns_APowerOnThereRestartsTheQuietTime",
     kRule,
     {Tick(1s), Reported(true), Level(-90), FrontPanel(false), Reported(false), Tick(1s), Tick(1h),
      PowerCalls("1"), FrontPanel(true), Reported(true), Level(-90), Tick(9min + 59s), PowerCalls("1"), Tick(1s),
      PowerCalls("1 0"), Reported(false), Level(-70), Tick(1s), PowerCalls("1 0 1")}},
    {"TheHardwareDaemonFailsAndComesBack",
     kRule,
     {Tick(1s), Reported(true), Level(-90), HalDown(), Tick(10min, 2),
      Logged("[ERROR] error setting amplifier module in standby: rpc error: code = Unavailable"),
      Logged("[WARNING] autosend stream closed, trying to restore connection in 10 sec"),
      Logged("[ERROR] Cannot start autosends for channel CHL001, section INPUT : rpc error: code = Unavailable"),
      HalUp(), Tick(10s),
      // The new daemon is asked again for the readings it forgot, the stream reopens, and the
      // standby that could not be asked for is asked for now.
      HalCall("StartAutosendData", R"(Parameter1: "CHL001" Parameter2: "INPUT")"), PowerCalls("0"), Reported(false),
      Logged("[WARNING] Connection to " ), Level(-70), Tick(1s), PowerCalls("0 1"), Reported(true)}},
    {"InactiveNeverSwitches",
     {.Active = false, .SignalThreshold = -80, .ActivationTime = 1},
     {Tick(1s), PowerCalls(""), Level(-90), Tick(1h), FrontPanel(false), Reported(false), Level(-70), Tick(1s),
      PowerCalls("")}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, AutoStandbyScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerwatchServerTest, AsksForTheInputMeterOfTheFirstChannel) {
  StartServer();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(hal_->Calls("StartAutosendData").at(0).request, R"(Parameter1: "CHL001" Parameter2: "INPUT")");
  EXPECT_EQ(log_.Count("Cannot start autosends"), 0) << log_.All();
  const auto table = server_->Standby().Take().table;
  EXPECT_EQ(table.size(), 2u) << "one entry per input channel";
  EXPECT_TRUE(table.contains("CHL002"));
}

TEST_F(PowerwatchServerTest, SetAutostandbyConfigChecksTheRanges) {
  StartServer();
  ASSERT_FALSE(HasFatalFailure());
  constexpr const char* kDb = "out-of-bounds dB threshold (must be > -100 and < 0)";
  constexpr const char* kTime = "out-of-bounds time threshold (must be > 1 second and < 10 minutes)";
  struct Case {
    float db;
    int minutes;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {-100, 10, kDb},
      {0, 10, kDb},
      {5, 10, kDb},
      {std::numeric_limits<float>::quiet_NaN(), 10, kDb},
      {-99.5F, 10, nullptr},
      {-0.5F, 10, nullptr},
      {-80, 0, kTime},
      {-80, 601, kTime},
      {-80, -5, kTime},
      {-80, 1, nullptr},
      {-80, 600, nullptr},
      {-100, 0, kDb},  // the dB threshold is checked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.db << " dB, " << c.minutes << " minutes");
    const ServiceConfiguration before = server_->Standby().Configuration();
    const std::string file_before = folder_.Read("limits.json");
    auto set = server_->SetAutostandbyConfig({.Active = true, .DbThreshold = c.db, .TimeThreshold = c.minutes});
    if (c.error != nullptr) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().Text(), c.error);
      EXPECT_EQ(server_->Standby().Configuration(), before) << "nothing changes in memory";
      EXPECT_EQ(folder_.Read("limits.json"), file_before) << "nor on disk";
      continue;
    }
    ASSERT_TRUE(set) << set.error().Text();
    EXPECT_EQ(server_->GetAutostandbyConfig(),
              (StandbyConfiguration{.Active = true, .DbThreshold = c.db, .TimeThreshold = c.minutes}));
    const auto stored = LoadConfiguration(folder_.Path("limits.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Autostandby, (AutoStandbyConfig{true, c.db, c.minutes}));
  }
}

TEST_F(PowerwatchServerTest, TheStoredSettingsAreTheFileForm) {
  StartServer();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(server_->SetAutostandbyConfig({.Active = true, .DbThreshold = -62.5F, .TimeThreshold = 15}));
  EXPECT_EQ(folder_.Read("limits.json"), R"({"autostandby":{"active":true,"signalThreshold":-62.5,"activationTime":15}})");
}

TEST_F(PowerwatchServerTest, AFailedWriteIsTheCallersError) {
  StartServer();
  ASSERT_FALSE(HasFatalFailure());
  server_.reset();
  // A settings path in a folder that does not exist.
  confsections::AmplifierStruct amplifier;
  amplifier.Module1 = "DA4";
  server_ = std::make_unique<PowerwatchServer>(
      Settings(folder_.Path("missing/limits.json")),
      ServiceConfiguration{kRule}, amplifier, log_.logger(), clock_);
  auto set = server_->SetAutostandbyConfig({.Active = true, .DbThreshold = -70, .TimeThreshold = 5});
  ASSERT_FALSE(set);
  EXPECT_THAT(set.error().Text(), HasSubstr(folder_.Path("missing/limits.json")));
  // The settings are in force before they are written, so the failed write does not undo them.
  EXPECT_EQ(server_->GetAutostandbyConfig(), (StandbyConfiguration{.Active = true, .DbThreshold = -70, .TimeThreshold = 5}));
}

TEST_F(PowerwatchServerTest, DisablingPowersUpAModuleThatIsOff) {
  struct Case {
    bool module_on;      // as the hardware daemon reads it
    std::string calls;   // the Power requests that follow
  };
  const Case cases[] = {{false, "1"}, {true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module_on ? "module on" : "module off");
    hal_.reset();
    StartHal();
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    hal_->SetPower(c.module_on);
    hal_->ClearCalls();
    const int logged = log_.Count("[INFO] autostandby disabled, powering up amplifier module");
    ASSERT_TRUE(server_->SetAutostandbyConfig({.Active = false, .DbThreshold = -80, .TimeThreshold = 10}));
    EXPECT_EQ(hal_->CallCount("GetPower"), 1);
    EXPECT_EQ(PowerRequests(), c.calls);
    EXPECT_EQ(log_.Count("[INFO] autostandby disabled, powering up amplifier module") - logged, c.module_on ? 0 : 1);
    server_.reset();
  }
}

TEST_F(PowerwatchServerTest, DisablingWhileTheDaemonIsDownStillSucceeds) {
  StartServer();
  ASSERT_FALSE(HasFatalFailure());
  hal_.reset();
  ASSERT_TRUE(server_->SetAutostandbyConfig({.Active = false, .DbThreshold = -80, .TimeThreshold = 10}));
  EXPECT_EQ(log_.Count("[INFO] autostandby disabled, powering up amplifier module"), 1);
  EXPECT_EQ(log_.Count("[ERROR] error powering up amplifier module : rpc error: code = Unavailable"), 1) << log_.All();
  EXPECT_FALSE(server_->GetAutostandbyConfig().Active);
}

TEST_F(PowerwatchServerTest, WithoutAModuleNothingIsSwitchedAndTheNotificationsAreStillRead) {
  StartServer(kRule, "NONE");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(log_.Count("[INFO] this device has no amplifier modules"), 1);
  EXPECT_FALSE(server_->GetAutostandbyConfig().Active) << "auto-standby is kept off";
  auto set = server_->SetAutostandbyConfig({.Active = true, .DbThreshold = -70, .TimeThreshold = 5});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(), "no amplifier module : NONE");
  EXPECT_FALSE(folder_.Exists("limits.json")) << "the stored settings stay as they were";

  // No reset task takes the reported states: the reader must not wait for one.
  for (const char* value : {"1", "0", "1"}) hub_.Notify("Power", "MICROCONTROLLER", value);
  EXPECT_TRUE(testing::Eventually([&] { return log_.Count("[INFO] Arrived Module Power notification") == 3; })) << log_.All();
  EXPECT_TRUE(server_->ModulePowerStatus());
  hub_.Notify("Power", "MICROCONTROLLER", "");
  EXPECT_TRUE(testing::Eventually([&] { return !server_->ModulePowerStatus(); }));

  clock_.WaitForSleepers(0);
  clock_.Advance(1h);
  EXPECT_EQ(hal_->CallCount("Power"), 0);
  EXPECT_EQ(hal_->CallCount("GetAutosendData"), 0) << "no receiver runs";
}

TEST_F(PowerwatchServerTest, OnlyTheMicrocontrollersPowerNotificationsCount) {
  StartServer({.Active = false, .SignalThreshold = -80, .ActivationTime = 10});
  ASSERT_FALSE(HasFatalFailure());
  hub_.Notify("Power", "SCRIPT", "1");
  hub_.Notify("power", "MICROCONTROLLER", "1");
  hub_.Notify("configuration", "NOTIFICATOR", "1");
  hub_.Notify("Power", "MICROCONTROLLER", "01");  // a "1" anywhere is on
  ASSERT_TRUE(testing::Eventually([&] { return server_->ModulePowerStatus(); }));
  EXPECT_EQ(log_.Count("[INFO] Arrived Module Power notification"), 1) << log_.All();
  EXPECT_EQ(log_.Count("[INFO] Arrived Module Power notification : {MessageType:Power Path:amplifier.Power "
                       "ValueType:int Value:01 Subsystem:MICROCONTROLLER Priority:LOW}"),
            1)
      << log_.All();
  ASSERT_TRUE(server_->Standby().WaitFor([](const auto& s) { return s.resets == 1; }, kPatience));
}

TEST_F(PowerwatchServerTest, TheNotificationStreamIsReopened) {
  StartServer({.Active = false, .SignalThreshold = -80, .ActivationTime = 10});
  ASSERT_FALSE(HasFatalFailure());
  // Ended by the hub: reopened at once.
  hub_.fake.EndStreams(testing::kOpenNotificationStream);
  ASSERT_TRUE(hub_.fake.WaitForCalls(testing::kOpenNotificationStream, 2));
  ASSERT_TRUE(hub_.fake.WaitForStreams(testing::kOpenNotificationStream, 1));
  EXPECT_EQ(log_.Count("[WARNING] Notification stream closed by the server (EOF)"), 1) << log_.All();

  // Broken after a notification: reopened at once.
  hub_.Notify("Ping", "NOTIFICATOR", "");
  ASSERT_TRUE(testing::Eventually([&] { return log_.Count("Connection re-established with notification stream") == 1; }));
  hub_.fake.EndStreams(testing::kOpenNotificationStream, grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"));
  ASSERT_TRUE(hub_.fake.WaitForCalls(testing::kOpenNotificationStream, 3));
  ASSERT_TRUE(hub_.fake.WaitForStreams(testing::kOpenNotificationStream, 1));
  EXPECT_EQ(log_.Count("[ERROR] Cannot fetch notification from stream : rpc error: code = Unavailable desc = gone"), 1)
      << log_.All();

  // Refused before any notification: tried again 10 seconds later.
  hub_.fake.EndStreams(testing::kOpenNotificationStream, grpc::Status(grpc::StatusCode::UNAVAILABLE, "restarting"));
  clock_.WaitForSleepers(2);  // the control task and the reader's delay
  EXPECT_EQ(log_.Count("[ERROR] Cannot open notification stream : rpc error: code = Unavailable desc = restarting"), 1)
      << log_.All();
  EXPECT_EQ(log_.Count("[INFO] Retrying to open notification stream in 10 seconds ..."), 1);
  clock_.Advance(9s);
  EXPECT_EQ(hub_.fake.CallCount(testing::kOpenNotificationStream), 3);
  clock_.Advance(1s);
  ASSERT_TRUE(hub_.fake.WaitForCalls(testing::kOpenNotificationStream, 4));
  ASSERT_TRUE(hub_.fake.WaitForStreams(testing::kOpenNotificationStream, 1));
}

}  // namespace
}  // namespace powerwatch
