// The player's notification stream: renumbering on "PlayerMode", what is ignored, and when the
// stream is reopened, against the player stand-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "progtest/temp_folder.h"
#include "src/labels_manager.h"
#include "src/server.h"
#include "standins/tuneplay.h"

namespace labelsmith {
namespace {

using namespace std::chrono_literals;
using confsections::Label;
using confsections::LabelsConfiguration;

constexpr const char* kStream = "/tuneplayproto.TuneplayService/NotificationStream";

tuneplayproto::MPDNotification Notification(std::string type, std::string value) {
  tuneplayproto::MPDNotification notification;
  notification.set_messagetype(std::move(type));
  notification.set_path("Player");
  notification.set_value(std::move(value));
  return notification;
}

TEST(PlayerModeTest, ModeOfANotification) {
  struct Case {
    std::string value;
    std::optional<std::string> mode;
  };
  // A mode that is not a string comes back as its JSON text, so 7 gives "7". Keys match by exact
  // case, and a value without a usable "Mode" gives nullopt rather than an empty name.
  const Case cases[] = {
      {R"({"Mode":"Radio"})", "Radio"},
      {R"({"Mode":"USB","Volume":3})", "USB"},
      {R"({"Mode":7})", "7"},
      {R"({"mode":"Radio"})", std::nullopt},
      {R"({"Other":"Radio"})", std::nullopt},
      {"Radio", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayerModeOf(Notification("PlayerMode", c.value)), c.mode) << c.value;
}

// Runs a real LabelsManager on a labels file in a temporary folder and captures its log and the
// texts it saves. The server's listener works concurrently with the test, so lines_ and saved_ are
// shared under mutex_.
class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest()
      : log_(basekit::LogStyle::kLeveled, [this](std::string_view line) {
          std::lock_guard lock(mutex_);
          // Cuts what stands before the level, so lines compare exactly. A line without '[' would
          // make substr throw.
          lines_.emplace_back(line.substr(line.find('[')));
        }) {
    log_.SetLevel(basekit::LogLevel::kDebug);
    // MATRIX input 0 has no media flag and can change just through the link from INPATCH input 1;
    // "Analog" has neither and must stay. Numbers run per direction, so the output starts at 1
    // again.
    const LabelsConfiguration labels = {
        {"INPATCH",
         {.In = {{.Writable = true, .Labels = {"Analog"}},
                 {.Writable = true, .Labels = {"USB-1"}, .Linked = {"MATRIX", "in", "0"}, .Media = true},
                 {.Writable = true, .Labels = {"USB-2"}, .Media = true}},
          .Out = {{.Writable = true, .Labels = {"USB-1"}, .Media = true}}}},
        {"MATRIX", {.In = {{.Writable = true, .Labels = {"Player L"}}}}},
    };
    basekit::Write(folder_.PathOf("labels.json"), confsections::SectionText(labels).value());
    // Records the text before writing it, so a test can inspect states that a later save has
    // already overwritten on disk.
    model_ = std::make_unique<LabelsManager>(LabelsPaths{.labels = folder_.PathOf("labels.json")}, log_,
                                             [this](const std::string& path, std::string_view text) {
                                               std::lock_guard lock(mutex_);
                                               saved_.emplace_back(text);
                                               return basekit::Write(path, text);
                                             });
    EXPECT_TRUE(model_->Unmarshal());
  }

  std::vector<std::string> Names() const {
    const LabelsConfiguration all = model_->GetAll();
    return {all.at("INPATCH").In[1].Labels[0], all.at("INPATCH").In[2].Labels[0], all.at("INPATCH").Out[0].Labels[0],
            all.at("MATRIX").In[0].Labels[0]};
  }

  // Waits until the media channels carry the names of `mode`: the listener runs on its own task.
  bool WaitForMode(const std::string& mode) const {
    // For "Radio" this is Radio-1, Radio-2, Radio-1, Radio-1: the two media inputs, the output,
    // then the linked MATRIX input, which takes its partner's name.
    const std::vector<std::string> want = {mode + "-1", mode + "-2", mode + "-1", mode + "-1"};
    // Measures real time, because the manual clock that some tests give the server moves just when
    // they advance it.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      if (Names() == want) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }

  progtest::TempFolder folder_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> saved_;
  // Declared after mutex_ and lines_, which its callback uses: members are destroyed in reverse
  // order, so the logger goes before them and model_ before the logger.
  basekit::Logger log_;
  std::unique_ptr<LabelsManager> model_;
};

TEST_F(PlayerTest, AModeChangeRenumbersTheMediaChannelsAndTheirLinks) {
  standins::Tuneplay player;
  LabelsmithServerStruct server(*model_, log_);
  server.FollowPlayer(player.Address());
  ASSERT_TRUE(player.fake().WaitForStreams(kStream, 1));

  player.Edit([](auto& state) { state.mode = "Radio"; });  // notified {"Mode":"Radio"}
  ASSERT_TRUE(WaitForMode("Radio")) << ::testing::PrintToString(Names());
  // Reads the file without waiting, so the new names must be on disk by the time GetAll shows
  // them.
  EXPECT_EQ(model_->GetAll(), confsections::ParseSection<LabelsConfiguration>(folder_.Read("labels.json")).value());

  player.Edit([](auto& state) { state.mode = "Bluetooth"; });
  ASSERT_TRUE(WaitForMode("Bluetooth")) << ::testing::PrintToString(Names());
  EXPECT_EQ(model_->GetLabel({"INPATCH", "in", 0}).value().Labels[0], "Analog");  // no media channel
}

TEST_F(PlayerTest, OtherNotificationsChangeNothing) {
  standins::Tuneplay player;
  LabelsmithServerStruct server(*model_, log_);
  server.FollowPlayer(player.Address());
  ASSERT_TRUE(player.fake().WaitForStreams(kStream, 1));

  player.Notify(Notification("playermode", R"({"Mode":"case"})"));   // the type differs in case only
  player.Notify(Notification("Volume", R"({"Mode":"volume"})"));
  player.Notify(Notification("PlayerMode", R"({"NoMode":"x"})"));     // no key "Mode"
  player.Notify(Notification("PlayerMode", "Radio"));                 // no JSON
  player.Notify(Notification("PlayerMode", R"({"Mode":"last"})"));
  // Notifications are handled in order: once the last one shows, the others have had their turn.
  ASSERT_TRUE(WaitForMode("last"));
  // Looks through the saved texts, not just the final names, since "last" would cover up a mode
  // that was wrongly applied before it.
  for (const std::string& text : Saved()) {
    for (const char* other : {"case-1", "volume-1", "x-1", "Radio-1"}) EXPECT_EQ(text.find(other), std::string::npos);
  }
}

TEST_F(PlayerTest, TheStreamReopensTenSecondsAfterAFailedOpenAndAtOnceAfterAnEnd) {
  standins::Tuneplay player;
  player.fake().FailOnce(kStream, grpc::StatusCode::UNAVAILABLE, "starting");
  basekit::ManualClock clock;
  LabelsmithServerStruct server(*model_, log_, &clock);
  server.FollowPlayer(player.Address());

  // Waits until the listener really sleeps on the manual clock; time advanced earlier would not
  // count towards its ten seconds.
  clock.WaitForSleepers(1);  // the failed open waits
  EXPECT_EQ(player.fake().CallCount(kStream), 1);
  clock.Advance(9s);
  EXPECT_EQ(clock.Sleepers(), 1u);
  EXPECT_EQ(player.fake().CallCount(kStream), 1);
  // 9 s plus 1 s reaches the ten-second delay, so the second call is made now and not before.
  clock.Advance(1s);
  ASSERT_TRUE(player.fake().WaitForStreams(kStream, 1));

  // The player ends the stream: opened again without any wait (the clock stays where it is).
  player.fake().EndStreams(kStream);
  // Call 1 failed, call 2 was the retry, and call 3 follows the end of the stream.
  ASSERT_TRUE(player.fake().WaitForCalls(kStream, 3));
  ASSERT_TRUE(player.fake().WaitForStreams(kStream, 1));
  // This message makes the next failure one that follows a delivery, the case checked below.
  player.Edit([](auto& state) { state.mode = "Dante"; });
  ASSERT_TRUE(WaitForMode("Dante"));

  // A stream that fails after it delivered a message is reopened at once too.
  player.fake().EndStreams(kStream, grpc::Status(grpc::StatusCode::INTERNAL, "broken"));
  ASSERT_TRUE(player.fake().WaitForCalls(kStream, 4));
  ASSERT_TRUE(player.fake().WaitForStreams(kStream, 1));
  EXPECT_EQ(clock.Sleepers(), 0u);

  const std::vector<std::string> lines = Lines();
  const auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
  // Lines must match whole, newline included, and status codes are spelled Unavailable and
  // Internal, not in capitals. Their order is not checked.
  EXPECT_TRUE(has("[INFO] Started notification client routine for incoming messages\n"));
  EXPECT_TRUE(has("[ERROR] Cannot open notification stream : rpc error: code = Unavailable desc = starting\n"));
  EXPECT_TRUE(has("[INFO] Retrying to open notification stream in 10 seconds ...\n"));
  EXPECT_TRUE(has("[INFO] Connection re-established with notification stream\n"));
  EXPECT_TRUE(has("[WARNING] Notification stream closed by the server (EOF)\n"));
  EXPECT_TRUE(has("[ERROR] Cannot fetch notification from stream : rpc error: code = Internal desc = broken\n"));
}

// Stopping while the reader waits to hand a notification over, or while the stream waits for the
// player, ends at once.
TEST_F(PlayerTest, StopsWhileWaiting) {
  standins::Tuneplay player;
  basekit::ManualClock clock;
  {
    LabelsmithServerStruct server(*model_, log_, &clock);
    server.FollowPlayer(player.Address());
    ASSERT_TRUE(player.fake().WaitForStreams(kStream, 1));
    // Sends {"Mode":"m0"} to {"Mode":"m2"} and leaves the scope at once, so the server may be
    // destroyed with notifications still unhandled.
    for (int i = 0; i < 3; ++i) player.Notify(Notification("PlayerMode", R"({"Mode":"m)" + std::to_string(i) + "\"}"));
  }
  player.fake().Fail(kStream, grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"));
  {
    LabelsmithServerStruct server(*model_, log_, &clock);
    server.FollowPlayer(player.Address());
    // Nothing advances the clock, so the destructor itself has to end the sleep; otherwise leaving
    // this scope would hang.
    clock.WaitForSleepers(1);
  }
  EXPECT_EQ(clock.Sleepers(), 0u);
}

}  // namespace
}  // namespace labelsmith
