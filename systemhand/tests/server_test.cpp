// The service's operations with stand-in mount programs, a fake notification service and a manual
// clock for the automount task.

#include "src/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "fakegrpc/fake_server.h"
#include "fakegrpc/matchers.h"
#include "handler.pb.h"
#include "src/notificator.h"
#include "standins.h"

namespace systemhand {
namespace {

using fakegrpc::EqualsProto;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::string_view kBroadcast = "/protofiles.NotificationService/BroadcastNotification";
constexpr std::string_view kPassword = "pa55-w0rd";

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() { log_.SetLevel(basekit::LogLevel::kDebug); }

  std::string Conf() const { return folder_.Path("etc/system.json"); }
  std::string MountPoint() const { return folder_.Paths().mount_point; }

  static SmbConfiguration Share(std::string path = "//srv/share") {
    return testing::Account("anna", std::string(kPassword), "HOME", std::move(path), true);
  }

  std::vector<protofiles::Notification> Notifications() const {
    return fake_.Requests<protofiles::Notification>(kBroadcast);
  }

  std::vector<std::string> Lines(std::string_view part) {
    std::lock_guard lock(lines_mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Everything the service logged, and every error it returned, is free of the password.
  void ExpectNoPasswordIn(const std::vector<std::string>& errors) {
    for (const auto& line : Lines(kPassword)) ADD_FAILURE() << "logged: " << line;
    for (const auto& error : errors) EXPECT_THAT(error, Not(HasSubstr(kPassword)));
  }

  testing::StandinFolder folder_;
  fakegrpc::FakeServer fake_;
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         std::lock_guard lock(lines_mutex_);
                         lines_.emplace_back(line);
                       }};
  NotificatorStr notificator_{fake_.Address(), log_};
  basekit::ManualClock clock_;
  SystemhandServer server_{Conf(), SystemConfiguration{}, Smb(folder_.Paths()), notificator_, log_, clock_};
};

TEST_F(ServerTest, SettingsAreStoredWithSlashesAndReturnedWithoutPassword) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share("\\\\srv\\share\\music")));

  const SmbConfiguration got = server_.GetSmbConfiguration();
  EXPECT_EQ(got.User, "anna");
  EXPECT_EQ(got.Domain, "HOME");
  EXPECT_EQ(got.RemotePath, "//srv/share/music");
  EXPECT_TRUE(got.AutoMount);
  EXPECT_EQ(got.Password, "");
  EXPECT_EQ(folder_.Get("etc/system.json"),
            R"({"Smb":{"User":"anna","Domain":"HOME","RemotePath":"//srv/share/music","AutoMount":true}})");
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=pa55-w0rd\ndomain=HOME\n");
  // Setting never mounts, whatever AutoMount says, and tells nobody.
  EXPECT_THAT(folder_.Calls(), IsEmpty());
  EXPECT_THAT(Notifications(), IsEmpty());

  ASSERT_TRUE(server_.SmbMount());
  EXPECT_THAT(folder_.Calls("mount.cifs"), ElementsAre(HasSubstr("[//srv/share/music]")));
}

// The settings come back without their password; written back as they came (a page that changes
// only the automount switch), they keep the stored password, also after a restart, when only the
// credentials file has it. A password given replaces it.
TEST_F(ServerTest, SettingsWrittenBackAsReadKeepThePassword) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  SmbConfiguration read = server_.GetSmbConfiguration();
  read.AutoMount = false;
  ASSERT_TRUE(server_.SetSmbConfiguration(read));
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=pa55-w0rd\ndomain=HOME\n");
  EXPECT_EQ(folder_.Get("etc/system.json"),
            R"({"Smb":{"User":"anna","Domain":"HOME","RemotePath":"//srv/share","AutoMount":false}})");
  EXPECT_EQ(server_.GetSmbConfiguration().Password, "");

  auto loaded = LoadConfiguration(Conf(), log_);
  ASSERT_TRUE(loaded);
  SystemhandServer restarted(Conf(), *loaded, Smb(folder_.Paths()), notificator_, log_, clock_);
  SmbConfiguration moved = restarted.GetSmbConfiguration();
  moved.RemotePath = "//srv/other";
  ASSERT_TRUE(restarted.SetSmbConfiguration(moved));
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=pa55-w0rd\ndomain=HOME\n");

  moved.Password = "n3w-pass";
  ASSERT_TRUE(restarted.SetSmbConfiguration(moved));
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=n3w-pass\ndomain=HOME\n");
  ExpectNoPasswordIn({});
}

TEST_F(ServerTest, SettingWhileMountedUnmountsAndDoesNotMountAgain) {
  folder_.Mounted();
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  EXPECT_THAT(folder_.Calls(), ElementsAre("umount [-l] [" + MountPoint() + "]"));
  EXPECT_FALSE(server_.GetSmbStatus()->Mounted);
  EXPECT_THAT(Notifications(), IsEmpty());
}

TEST_F(ServerTest, RefusedCredentialsChangeNothing) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share("//srv/old")));
  const std::string conf = folder_.Get("etc/system.json");
  const std::string credentials = folder_.Get("data/.smb_credentials");
  folder_.Mounted();

  SmbConfiguration bad = Share("//srv/new");
  bad.Password = "x\nuid=0";
  auto set = server_.SetSmbConfiguration(bad);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(), "SMB password must not contain a line break or a NUL character");
  EXPECT_THAT(folder_.Calls(), IsEmpty());  // not even unmounted
  EXPECT_EQ(folder_.Get("etc/system.json"), conf);
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), credentials);
  EXPECT_EQ(server_.GetSmbConfiguration().RemotePath, "//srv/old");
}

TEST_F(ServerTest, WriteFailures) {
  // The credentials file cannot be written: the settings stay as they were.
  SmbPaths paths = folder_.Paths();
  paths.credentials = folder_.Path("missing/.smb_credentials");
  SystemhandServer no_credentials(Conf(), SystemConfiguration{}, Smb(paths), notificator_, log_, clock_);
  auto set = no_credentials.SetSmbConfiguration(Share());
  ASSERT_FALSE(set);
  EXPECT_THAT(set.error().Text(), HasSubstr("open " + paths.credentials + ": no such file or directory"));
  EXPECT_EQ(no_credentials.GetSmbConfiguration().RemotePath, "");
  EXPECT_FALSE(basekit::Exists(Conf()));

  // The settings file cannot be written: the error is returned, the new settings are in force.
  const std::string bad_conf = folder_.Path("missing/system.json");
  SystemhandServer no_conf(bad_conf, SystemConfiguration{}, Smb(folder_.Paths()), notificator_, log_, clock_);
  set = no_conf.SetSmbConfiguration(Share());
  ASSERT_FALSE(set);
  EXPECT_THAT(set.error().Text(), HasSubstr("open " + bad_conf + ": no such file or directory"));
  EXPECT_EQ(no_conf.GetSmbConfiguration().RemotePath, "//srv/share");
}

TEST_F(ServerTest, MountAndUnmountNotify) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  ASSERT_TRUE(server_.SmbMount());
  auto status = server_.GetSmbStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Mounted);
  EXPECT_EQ(status->MountPoint, MountPoint());

  ASSERT_TRUE(server_.SmbUmount());
  EXPECT_FALSE(server_.GetSmbStatus()->Mounted);

  protofiles::Notification connected;
  connected.set_messagetype("System");
  connected.set_path("USB");
  connected.set_valuetype("Object");
  connected.set_value(R"({"USB": "CONNECTED"})");
  protofiles::Notification disconnected = connected;
  disconnected.set_value(R"({"USB": "DISCONNECTED"})");
  // Subsystem empty and Priority LOW: neither is set on the wire.
  EXPECT_THAT(Notifications(), ElementsAre(EqualsProto(connected), EqualsProto(disconnected)));
}

TEST_F(ServerTest, MountWhileMountedAndUnmountWhileNotMountedFail) {
  folder_.Mounted();
  auto mount = server_.SmbMount();
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error().Text(), MountPoint() + " already mounted");

  folder_.Put("mounts", "");
  auto umount = server_.SmbUmount();
  ASSERT_FALSE(umount);
  EXPECT_EQ(umount.error().Text(), MountPoint() + " not mounted");

  EXPECT_THAT(folder_.Calls(), IsEmpty());
  EXPECT_THAT(Notifications(), IsEmpty());
}

TEST_F(ServerTest, AMissingMountPointFailsStatusMountAndUnmount) {
  std::filesystem::remove(MountPoint());
  const std::string error = "lstat " + MountPoint() + ": no such file or directory";
  ASSERT_FALSE(server_.GetSmbStatus());
  EXPECT_EQ(server_.GetSmbStatus().error().Text(), error);
  EXPECT_EQ(server_.SmbMount().error().Text(), error);
  EXPECT_EQ(server_.SmbUmount().error().Text(), error);
  // Settings can still be changed; nothing is unmounted.
  EXPECT_TRUE(server_.SetSmbConfiguration(Share()));
  EXPECT_THAT(folder_.Calls(), IsEmpty());
}

TEST_F(ServerTest, AFailedMountSendsNothingAndHidesThePassword) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  folder_.ExitWith("mount", 32);
  auto mount = server_.SmbMount();
  ASSERT_FALSE(mount);
  EXPECT_THAT(mount.error().Text(), HasSubstr("exit status 32 : mount error(13): Permission denied"));
  EXPECT_THAT(Notifications(), IsEmpty());
  EXPECT_FALSE(server_.GetSmbStatus()->Mounted);
  ExpectNoPasswordIn({mount.error().Text()});
}

TEST_F(ServerTest, ANotificationServiceThatFailsIsLoggedAndTheCallSucceeds) {
  fake_.Fail(kBroadcast, grpc::StatusCode::UNAVAILABLE, "down");
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  ASSERT_TRUE(server_.SmbMount());
  EXPECT_THAT(Lines("Cannot send gRPC notification"),
              ElementsAre(HasSubstr("[ERROR] Cannot send gRPC notification : rpc error: code = Unavailable desc = down")));
  EXPECT_TRUE(server_.GetSmbStatus()->Mounted);
}

TEST_F(ServerTest, AHubThatNeverAnswersHoldsUpNoCall) {
  fake_.Delay(kBroadcast, std::chrono::hours(1));  // takes each notification and sits on it
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  ASSERT_TRUE(server_.SmbMount());
  ASSERT_TRUE(fake_.WaitForCalls(kBroadcast, 1));
  ASSERT_TRUE(server_.SmbUmount());
  ASSERT_TRUE(server_.SmbMount());  // the second mount completes
  EXPECT_TRUE(server_.GetSmbStatus()->Mounted);
  EXPECT_EQ(folder_.Calls("mount.cifs").size(), 2u);
  EXPECT_EQ(server_.GetSmbConfiguration().User, "anna");
}

// The sender gives up on a call the hub does not answer, logs it, and sends the next in order.
TEST_F(ServerTest, ANotificationTheHubSitsOnIsGivenUpAndTheNextOneSent) {
  std::mutex mutex;
  std::condition_variable_any released;
  bool release = false;
  int calls = 0;
  fake_.On<protofiles::Notification, protofiles::EmptyMessage>(
      kBroadcast, [&](const protofiles::Notification&) -> fakegrpc::Answer<protofiles::EmptyMessage> {
        std::unique_lock lock(mutex);
        if (++calls == 1) released.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        return protofiles::EmptyMessage();
      });
  NotificatorStr notificator(fake_.Address(), log_, std::chrono::milliseconds(200));
  auto first = notificator.Notify(MountNotification(true));
  auto second = notificator.Notify(MountNotification(false));
  first.wait();
  second.wait();
  EXPECT_THAT(Lines("Cannot send gRPC notification"),
              ElementsAre(HasSubstr("[ERROR] Cannot send gRPC notification : rpc error: code = DeadlineExceeded")));
  const auto notifications = Notifications();
  ASSERT_EQ(notifications.size(), 2u);
  EXPECT_EQ(notifications[1].value(), R"({"USB": "DISCONNECTED"})");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
}

TEST_F(ServerTest, AutomountTriesThreeTimesFiveSecondsApartThenEnds) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  folder_.ExitWith("mount", 32);
  server_.StartAutomount();
  for (int attempt = 1; attempt <= kAutomountAttempts; ++attempt) {
    clock_.WaitForSleepers(1);
    EXPECT_EQ(folder_.Calls("mount.cifs").size(), static_cast<std::size_t>(attempt));
    EXPECT_EQ(Lines("[WARNING] SMB automount : exit status 32 : ").size(), static_cast<std::size_t>(attempt));
    clock_.Advance(kAutomountRetryDelay);
  }
  server_.JoinAutomount();
  EXPECT_EQ(folder_.Calls("mount.cifs").size(), 3u);
  // Each attempt starts with the unmount step, as the mount step always does.
  EXPECT_EQ(folder_.Calls("umount").size(), 3u);
  EXPECT_THAT(Notifications(), IsEmpty());
  ExpectNoPasswordIn({});
}

TEST_F(ServerTest, AutomountTakesTheSettingsInForceAndStopsAtTheFirstSuccess) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share("//srv/old")));
  folder_.ExitWith("mount", 32);
  server_.StartAutomount();
  clock_.WaitForSleepers(1);
  ASSERT_TRUE(server_.SetSmbConfiguration(Share("//srv/new")));
  folder_.ExitWith("mount", 0);
  clock_.Advance(kAutomountRetryDelay);
  server_.JoinAutomount();
  EXPECT_THAT(folder_.Calls("mount.cifs"), ElementsAre(HasSubstr("[//srv/old]"), HasSubstr("[//srv/new]")));
  EXPECT_TRUE(server_.GetSmbStatus()->Mounted);
  EXPECT_THAT(Notifications(), IsEmpty());
}

TEST_F(ServerTest, AutomountStopsDuringItsWait) {
  server_.StartAutomount();  // with no share configured, so each attempt fails at once
  clock_.WaitForSleepers(1);
  server_.StopAutomount();  // returns without the clock moving
  EXPECT_THAT(Lines("SMB automount"), ElementsAre(HasSubstr("[WARNING] SMB automount : Invalid share path \"\"")));
  EXPECT_THAT(folder_.Calls("mount.cifs"), IsEmpty());
  EXPECT_EQ(clock_.Sleepers(), 0u);
}

TEST_F(ServerTest, ConcurrentCallsKeepMountsAndNotificationsInStep) {
  ASSERT_TRUE(server_.SetSmbConfiguration(Share()));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      (void)server_.GetSmbConfiguration();
      (void)server_.GetSmbStatus();
    }
  });
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int i = 0; i < 8; ++i) {
        auto result = worker % 2 == 0 ? server_.SmbMount() : server_.SmbUmount();
        if (!result) {
          EXPECT_THAT(result.error().Text(), ::testing::AnyOf(HasSubstr("already mounted"), HasSubstr("not mounted")));
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  done = true;
  reader.join();

  // Every mount and unmount ran alone with its notification, so the notifications alternate.
  const auto notifications = Notifications();
  EXPECT_FALSE(notifications.empty());
  for (std::size_t i = 0; i < notifications.size(); ++i) {
    EXPECT_EQ(notifications[i].value(), i % 2 == 0 ? R"({"USB": "CONNECTED"})" : R"({"USB": "DISCONNECTED"})") << i;
  }
  EXPECT_EQ(folder_.Calls("mount.cifs").size(), (notifications.size() + 1) / 2);
}

}  // namespace
}  // namespace systemhand
