// The session's timed tasks on a manual clock: the heartbeat's period and document, the
// notification throttle, and the notification receiver's reopening of its stream.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "basekit/clock.h"
#include "clients/service_clients.h"
#include "config/settings.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "progtest/temp_folder.h"
#include "reports/heartbeat.h"
#include "reports/notification_receiver.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Polls `done` every 10 ms for at most 20 s: for what another thread does once woken.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// What a task hands on, read from the test's thread.
class Published {
 public:
  void Add(const std::string& text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::size_t Count() const { return Texts().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

constexpr auto kWallStart = basekit::Clock::Wall::time_point(std::chrono::seconds(1'767'225'600));  // 2026-01-01

TEST(HeartbeatTest, BeatsEverySettingSecondsWithinItsBoundsElseEvery30) {
  struct Case {
    int setting;
    int period;  // seconds
  };
  const Case cases[] = {{30, 30}, {1, 1}, {3600, 3600}, {3601, 30}, {5000, 30}};  // the file holds none below 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    progtest::TempFolder folder("cloudlink_heartbeat");
    folder.Put("mqtt.json", R"({"apibaseurl":"https://api.example.com","bootstrapendpoint":"b","heartbeat":true,)"
                            R"("heartbeatinterval":)" + std::to_string(c.setting) +
                                R"(,"reboot-in-progress":false,"reportinterval":60,"startupdelay":6,)"
                                R"("update-in-progress":false,"website":"https://portal.example.com"})");
    testing::LogLines log;
    SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));
    ASSERT_EQ(settings.GetHeartbeatInterval(), c.setting) << log.All();
    basekit::ManualClock clock(kWallStart);
    Published published;
    std::jthread task([&](std::stop_token stop) {
      RunHeartbeat(settings, clock, log.logger(), [&](const std::string& text) { published.Add(text); }, stop);
    });
    for (std::size_t beat = 1; beat <= 2; ++beat) {
      clock.WaitForSleepers(1);
      clock.Advance(std::chrono::seconds(c.period) - 1s);
      EXPECT_EQ(published.Count(), beat - 1);
      clock.Advance(1s);
      ASSERT_TRUE(Eventually([&] { return published.Count() == beat; }));
    }
    const std::int64_t second_beat = 1'767'225'600 + 2 * c.period;
    EXPECT_EQ(published.Texts()[1],
              R"({ "state": { "reported": { "client": { "heartbeat": )" + std::to_string(second_beat) + " } } } }");
    EXPECT_THAT(log.All(), HasSubstr("[INFO] Heartbeat : " + std::to_string(second_beat) + "\n"));
    task.request_stop();
  }
  EXPECT_EQ(HeartbeatPeriod(0), 30s);
  EXPECT_EQ(HeartbeatPeriod(-5), 30s);
}

TEST(NotificationThrottleTest, OneNotificationPerTenSecondsMakesAReport) {
  struct Case {
    const char* name;
    std::vector<int> arrivals;  // seconds after the throttle was made, in order
    std::vector<int> admitted;
  };
  const Case cases[] = {
      {"every 3 s: the first of each burst after 10 s", {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36}, {12, 24, 36}},
      {"within 10 s of the start", {1, 10}, {}},
      {"exactly 10 s after the last report is still dropped", {11, 21, 22}, {11, 22}},
      {"a dropped one does not push the next report out", {11, 20, 22}, {11, 22}},
      {"quiet then a burst", {100, 100, 101, 111}, {100, 111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    basekit::ManualClock clock;
    NotificationThrottle throttle(clock);
    std::vector<int> admitted;
    int now = 0;
    for (int at : c.arrivals) {
      clock.Advance(std::chrono::seconds(at - now));
      now = at;
      if (throttle.Admit()) admitted.push_back(at);
    }
    EXPECT_EQ(admitted, c.admitted);
  }
}

constexpr const char* kStream = "/protofiles.NotificationService/OpenNotificationStream";

protofiles::Notification DspChange() {
  protofiles::Notification n;
  n.set_messagetype("dsp");
  n.set_path("OUTPUT.CHL001.VOLUME01");
  return n;
}

TEST(NotificationReceiverTest, ReportsThrottledAndOpensTheStreamAgain10sAfterItEndsOrFails) {
  fakegrpc::FakeServer hub;
  testing::LogLines log;
  auto notificator = NewNotificatorClient(hub.Address(), log.logger());
  basekit::ManualClock clock;
  NotificationThrottle throttle(clock);
  std::atomic<int> reports{0};
  std::jthread task([&](std::stop_token stop) {
    RunNotificationReceiver(*notificator, throttle, clock, log.logger(), [&] { ++reports; }, stop);
  });
  ASSERT_TRUE(hub.WaitForStreams(kStream, 1));
  clock.Advance(11s);
  hub.Push(kStream, DspChange());
  ASSERT_TRUE(Eventually([&] { return reports.load() == 1; }));

  const auto closed = [&] {
    int count = 0;
    for (const auto& line : log.Lines()) {
      count += line == "[WARNING] Connection closed, trying to restore connection in 10 sec\n" ? 1 : 0;
    }
    return count;
  };
  struct Case {
    const char* name;
    std::function<void()> cut;
    int warnings;  // lines logged by the cut
  };
  const Case cases[] = {
      {"the stream ends", [&] { hub.EndStreams(kStream); }, 1},
      {"the stream fails", [&] { hub.EndStreams(kStream, grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone")); }, 1},
      {"the stream cannot be opened",
       [&] {
         const int opens = hub.CallCount(kStream);
         hub.FailOnce(kStream, grpc::StatusCode::UNAVAILABLE, "down");  // the next open fails
         hub.EndStreams(kStream);
         clock.WaitForSleepers(1);
         clock.Advance(10s);
         ASSERT_TRUE(Eventually([&] { return hub.CallCount(kStream) == opens + 1; }));
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int warnings = closed();
    c.cut();
    ASSERT_TRUE(Eventually([&] { return closed() == warnings + c.warnings; })) << log.All();
    clock.WaitForSleepers(1);
    clock.Advance(9s);
    EXPECT_EQ(hub.OpenStreams(kStream), 0);
    clock.Advance(1s);
    ASSERT_TRUE(hub.WaitForStreams(kStream, 1));
  }
  // The stream opened again reports too, and stop cancels it.
  clock.Advance(11s);
  hub.Push(kStream, DspChange());
  ASSERT_TRUE(Eventually([&] { return reports.load() == 2; }));
  task.request_stop();
  task.join();
  EXPECT_EQ(reports.load(), 2);
}

}  // namespace
}  // namespace cloudlink
