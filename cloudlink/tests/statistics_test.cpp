// The MQTT message figures: the counting rule, the time text and the telemetry file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "progtest/temp_folder.h"
#include "progtest/time_zone.h"
#include "telemetry/statistics.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

// Sets the switch for one test and turns it off again.
class TelemetrySwitch {
 public:
  explicit TelemetrySwitch(bool on) { SetTelemetryEnabled(on); }
  ~TelemetrySwitch() { SetTelemetryEnabled(false); }
};

TEST(StatisticsTest, EachMessageWeighsOneHalfOfTheSizeFigure) {
  struct Case {
    std::vector<std::int64_t> sizes;
    std::vector<std::int64_t> figures;  // after each message
  };
  const Case cases[] = {
      {{100, 300, 500}, {100, 200, 350}},
      {{3, 4}, {3, 3}},  // the half is dropped
      {{0, 9, 9}, {0, 4, 6}},
  };
  basekit::RealClock clock;
  for (const Case& c : cases) {
    Statistics statistics("cloud", clock);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      statistics.OnMessageSent(c.sizes[i]);
      statistics.OnMessageReceived(c.sizes[i]);
      const TelemetryFigures figures = statistics.Figures();
      EXPECT_EQ(figures.SentMessages, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(figures.AverageSentMessageSize, c.figures[i]) << "message " << i;
      EXPECT_EQ(figures.ReceivedMessages, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(figures.AverageReceivedMessageSize, c.figures[i]) << "message " << i;
      EXPECT_EQ(figures.BootstrapAttempts, 0);
      EXPECT_EQ(figures.ConnectionAttempts, 0);
    }
  }
}

TEST(StatisticsTest, TimesAreLocalWithZoneAndSecondsSinceTheStart) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const system_clock::time_point noon = system_clock::time_point(seconds(1798722000));  // 2026-12-31 13:00:00 UTC
  struct Case {
    const char* zone;
    system_clock::time_point wall;
    nanoseconds since_start;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", noon + 500ms, 12s + 1ns, "2026-12-31 13:00:00.5 +0000 UTC m=+12.000000001"},
      {"UTC0", noon, 0s, "2026-12-31 13:00:00 +0000 UTC m=+0.000000000"},
      {"UTC0", noon + 1ns, 1500ms, "2026-12-31 13:00:00.000000001 +0000 UTC m=+1.500000000"},
      {"UTC0", noon + 123456789ns, -1500ms, "2026-12-31 13:00:00.123456789 +0000 UTC m=-1.500000000"},
      {"XST-5:30", noon + 250ms, 3s, "2026-12-31 18:30:00.25 +0530 XST m=+3.000000000"},
      {"ABC+3", noon, 3s, "2026-12-31 10:00:00 -0300 ABC m=+3.000000000"},
  };
  for (const Case& c : cases) {
    progtest::TimeZone zone(c.zone);
    EXPECT_EQ(TimeText(c.wall, c.since_start), c.text) << c.zone;
  }
}

TEST(StatisticsTest, TheFileHoldsTheFiguresIndentedByOneBlank) {
  TelemetrySwitch on(true);
  progtest::TempFolder folder("cloudlink_telemetry");
  const mode_t old_mask = ::umask(022);
  basekit::RealClock clock;
  Statistics statistics("cloud", clock, folder.PathOf("cloud-telemetry.json"));
  statistics.OnMessageSent(120);
  statistics.OnMessageReceived(40);
  ::umask(old_mask);

  const TelemetryFigures figures = statistics.Figures();
  EXPECT_EQ(folder.Read("cloud-telemetry.json"), "{\n"
                                                  " \"dateBegin\": \"" + figures.DateBegin + "\",\n"
                                                  " \"dateEnd\": \"" + figures.DateEnd + "\",\n"
                                                  " \"sentMessages\": 1,\n"
                                                  " \"receivedMessages\": 1,\n"
                                                  " \"averageSentMessageSize\": 120,\n"
                                                  " \"averageReceivedMessageSize\": 40,\n"
                                                  " \"bootstrapAttempts\": 0,\n"
                                                  " \"connectionAttempts\": 0\n"
                                                  "}");
  EXPECT_THAT(figures.DateEnd,
              MatchesRegex(R"(20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9](\.[0-9]*[1-9])? )"
                           R"([-+][0-9]{4} [^ ]+ m=\+[0-9]+\.[0-9]{9})"));
  struct stat info {};
  ASSERT_EQ(::stat(folder.PathOf("cloud-telemetry.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
}

TEST(StatisticsTest, WithTheSwitchOffNoFileAppearsAndTheFiguresAreKept) {
  TelemetrySwitch off(false);
  progtest::TempFolder folder("cloudlink_telemetry");
  basekit::RealClock clock;
  Statistics statistics("cloud", clock, folder.PathOf("cloud-telemetry.json"));
  statistics.OnMessageSent(10);
  statistics.OnMessageReceived(10);
  statistics.OnBootstrap();
  statistics.OnConnection();
  statistics.Save();
  EXPECT_FALSE(folder.Has("cloud-telemetry.json"));
  const TelemetryFigures figures = statistics.Figures();
  EXPECT_EQ(figures.SentMessages, 1);
  EXPECT_EQ(figures.ReceivedMessages, 1);
  EXPECT_EQ(figures.BootstrapAttempts, 1);
  EXPECT_EQ(figures.ConnectionAttempts, 1);
}

TEST(StatisticsTest, CountsFromEightTasksAreAllKeptAndTheLastSaveHoldsThem) {
  TelemetrySwitch on(true);
  progtest::TempFolder folder("cloudlink_telemetry");
  basekit::RealClock clock;
  Statistics statistics("cloud", clock, folder.PathOf("cloud-telemetry.json"));
  constexpr int kTasks = 8;
  constexpr int kEach = 20;
  {
    std::vector<std::jthread> tasks;
    for (int t = 0; t < kTasks; ++t) {
      tasks.emplace_back([&statistics, t] {
        for (int i = 0; i < kEach; ++i) {
          if (t % 2 == 0) {
            statistics.OnMessageSent(100);
          } else {
            statistics.OnMessageReceived(100);
          }
        }
      });
    }
  }
  const TelemetryFigures figures = statistics.Figures();
  EXPECT_EQ(figures.SentMessages, kTasks / 2 * kEach);
  EXPECT_EQ(figures.ReceivedMessages, kTasks / 2 * kEach);
  EXPECT_THAT(folder.Read("cloud-telemetry.json"), ::testing::HasSubstr("\"sentMessages\": 80,\n \"receivedMessages\": 80,"));
}

}  // namespace
}  // namespace cloudlink
