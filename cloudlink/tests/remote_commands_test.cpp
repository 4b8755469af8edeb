// The command machinery in process: the documents, the evaluation of a download on a manual clock,
// the order of several commands, and a clean stop with a command running and another waiting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "basekit/clock.h"
#include "commands/remote_commands.h"
#include "config/settings.h"
#include "device-preset-service.pb.h"
#include "upkeeper.pb.h"
#include "fakegrpc/fake_server.h"
#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "standins/upkeeper.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(CommandDocumentTest, StartCompletionAndAcknowledgementAreTheShadowsDocuments) {
  EXPECT_EQ(CommandDocument("refresh", {.parms = {}, .retval = 0}),
            R"({"state": { "reported": { "commands": { "refresh": {"parms":[],"retval":0} } } } })");
  EXPECT_EQ(CommandDocument("apply-device-preset", {.parms = {"show"}, .retval = -100}),
            R"({"state": { "reported": { "commands": { "apply-device-preset": {"parms":["show"],"retval":-100} } } } })");
  EXPECT_EQ(AcknowledgementDocument("reboot"), R"({"state": { "reported": { "commands": { "reboot": null } } } })");
  // A name the cloud chose cannot change the document's structure.
  EXPECT_EQ(AcknowledgementDocument(R"(a": 1, "b)"),
            R"({"state": { "reported": { "commands": { "a\": 1, \"b": null } } } })");
}

// The machinery over the update daemon's stand-in and a scripted device preset service, on a
// manual clock; the documents it publishes are kept.
class Commands {
 public:
  explicit Commands(basekit::Clock& clock)
      : settings_(log.logger(), folder_.PathOf("mqtt.json")), readers_(log.logger(), folder_.Root() + "/") {
    services_.upkeeper = NewUpkeeperClient(upkeeper.Address(), log.logger());
    services_.device_preset = NewDevicePresetClient(presets.Address(), log.logger());
    commands = std::make_unique<RemoteCommands>(
        services_, settings_,
        [this](const std::string& document) {
          std::lock_guard lock(mutex_);
          documents_.push_back(document);
        },
        [this] { ++full_reports; }, log.logger(), clock);
    commands->Start();
  }

  std::vector<std::string> Documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
  }
  bool WaitForDocuments(std::size_t n) const {
    for (int i = 0; i < 1500; ++i) {
      if (Documents().size() >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  progtest::TempFolder folder_{"cloudlink_commands"};
  mutable std::mutex mutex_;
  std::vector<std::string> documents_;

 public:
  testing::LogLines log;
  standins::Upkeeper upkeeper;
  fakegrpc::FakeServer presets;
  std::atomic<int> full_reports{0};

 private:
  SettingsHandler settings_;
  SectionReaders readers_;
  CloudServices services_;

 public:
  std::unique_ptr<RemoteCommands> commands;  // last: stopped before what it uses goes
};

TEST(RemoteCommandsTest, CommandsRunInTheOrderScheduledEachStartBeforeItsCompletion) {
  basekit::RealClock clock;
  Commands machinery(clock);
  machinery.commands->ScheduleCommand("nosuch", {});
  machinery.commands->ScheduleCommand("refresh", {});
  machinery.commands->ScheduleCommand("refresh", {"x"});
  ASSERT_TRUE(machinery.WaitForDocuments(6)) << machinery.log.All();
  const auto document = [](const char* name, const char* parms, int retval) {
    return CommandDocument(name, {.parms = parms[0] ? std::vector<std::string>{parms} : std::vector<std::string>{},
                                  .retval = retval});
  };
  // Each start goes out before the command is handed over, so its completion never overtakes it;
  // commands run one at a time in order.
  const auto documents = machinery.Documents();
  const auto at = [&](const std::string& text) {
    return std::find(documents.begin(), documents.end(), text) - documents.begin();
  };
  EXPECT_LT(at(document("nosuch", "", 0)), at(document("nosuch", "", -500)));
  EXPECT_LT(at(document("refresh", "", 0)), at(document("refresh", "", 100)));
  EXPECT_LT(at(document("refresh", "x", 0)), at(document("refresh", "x", -400)));
  EXPECT_LT(at(document("nosuch", "", -500)), at(document("refresh", "", 100)));
  EXPECT_LT(at(document("refresh", "", 100)), at(document("refresh", "x", -400)));
  EXPECT_EQ(machinery.full_reports.load(), 1);
  EXPECT_THAT(machinery.log.All(), ::testing::HasSubstr("[INFO] Scheduling new command : {Name:refresh Content:{Parms:[x] Retval:0}}\n"));
}

TEST(RemoteCommandsTest, ADownloadIsCheckedEveryTwoSecondsUntilTheUpdateDaemonHasIt) {
  basekit::ManualClock clock;
  Commands machinery(clock);
  machinery.upkeeper.Edit([](standins::Upkeeper::State& s) {
    s.next.set_osversion("2.0.0");
    s.hold_downloads = true;
  });
  clock.WaitForSleepers(1);  // the evaluation task, between two looks
  machinery.commands->ScheduleCommand("download-update", {});
  ASSERT_TRUE(machinery.WaitForDocuments(1));
  const auto in_progress = [&] { return machinery.commands->InProgress(); };
  for (int i = 0; i < 1500 && in_progress().empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_THAT(in_progress(), ElementsAre(Command{"download-update", {{}, 50}}));

  const std::string checked = "/upkeeperproto.UpkeeperService/IsDeployDownloaded";
  const int before = machinery.upkeeper.fake().CallCount(checked);
  clock.Advance(2s);
  ASSERT_TRUE(machinery.upkeeper.fake().WaitForCalls(checked, before + 1));
  clock.WaitForSleepers(1);
  EXPECT_EQ(machinery.Documents().size(), 1u);  // not downloaded yet: nothing
  machinery.upkeeper.FinishDownload();
  clock.Advance(1s);
  clock.WaitForSleepers(1);
  EXPECT_EQ(machinery.upkeeper.fake().CallCount(checked), before + 1);  // no look between two periods
  clock.Advance(1s);
  ASSERT_TRUE(machinery.WaitForDocuments(2));
  EXPECT_EQ(machinery.Documents()[1], CommandDocument("download-update", {{}, 100}));
  EXPECT_TRUE(in_progress().empty());

  // A failed look completes it with -100.
  machinery.commands->ScheduleCommand("download-update", {});
  for (int i = 0; i < 1500 && in_progress().empty(); ++i) std::this_thread::sleep_for(20ms);
  machinery.upkeeper.fake().Fail(checked, grpc::StatusCode::UNAVAILABLE, "down");
  clock.WaitForSleepers(1);
  clock.Advance(2s);
  ASSERT_TRUE(machinery.WaitForDocuments(4));
  EXPECT_EQ(machinery.Documents()[3], CommandDocument("download-update", {{}, -100}));
}

TEST(RemoteCommandsTest, StopLetsTheTasksAndAWaitingSchedulerGo) {
  basekit::RealClock clock;
  Commands machinery(clock);
  // The first command runs for a minute; the second waits to be taken.
  machinery.presets.Delay("/devicepresetserviceproto.DevicePresetService/GetDevicePresetHeaderList", 60s);
  machinery.commands->ScheduleCommand("apply-device-preset", {"show"});
  ASSERT_TRUE(machinery.presets.WaitForCalls("/devicepresetserviceproto.DevicePresetService/GetDevicePresetHeaderList", 1));
  std::atomic<bool> handed{false};
  std::thread scheduler([&] {
    machinery.commands->ScheduleCommand("refresh", {});
    handed = true;
  });
  ASSERT_TRUE(machinery.WaitForDocuments(2));  // its start went out; it waits for the execution task
  EXPECT_FALSE(handed.load());
  machinery.commands->Stop();  // the running call ends at its deadline; the waiting scheduler at once
  scheduler.join();
  EXPECT_TRUE(handed.load());
  EXPECT_EQ(machinery.full_reports.load(), 0);
}

}  // namespace
}  // namespace cloudlink
