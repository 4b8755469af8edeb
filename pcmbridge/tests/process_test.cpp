// The built pcmbridge against depsim and the clocked ALSA test device. Each test process runs in a
// mount namespace of its own with a private /dev/shm, so that the engine's fixed instance name
// never meets another test's and nothing is left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alsatest/alsatest.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Set by the environment below before the tests run. The fixture skips its tests while it is
// false, because its clean-up of /dev/shm would otherwise delete files that belong to the whole
// machine.
bool privateShm = false;

class PrivateShm : public ::testing::Environment {
 public:
  // Before any thread of the test exists: unshare refuses a process with several.
  void SetUp() override {
    // Each step is tried only if the one before succeeded. Making the mounts private first keeps
    // the tmpfs from spreading to the namespace the process came from. Programs started later
    // inherit this namespace, so depsim and the bridge share the same folder.
    privateShm = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
  }
};
// The call runs while statics are initialised, before main, and GoogleTest owns the object; the
// pointer exists only to make the call.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateShm);

// Polls every 10 ms until cond holds or limit has passed. The check after the loop counts a
// condition that came true during the last sleep, and it is the only one made for a limit of 0.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = 20s) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

int count(const std::string& text, const std::string& line) {
  int n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class BridgeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!privateShm) GTEST_SKIP() << "needs root for a private /dev/shm";
    // What an engine killed by an earlier test of this process left in the private folder.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) std::filesystem::remove_all(entry);
  }
  // Waits until depsim reports that it serves, so a bridge started next finds its engine.
  std::unique_ptr<progtest::Program> depsim(std::vector<std::string> args) {
    auto p = std::make_unique<progtest::Program>(DEPSIM_BINARY, args, progtest::NextRunFiles(folder_.Root()));
    EXPECT_TRUE(eventually([&] { return p->Out().find("depsim serving") != std::string::npos; })) << p->Err();
    return p;
  }
  // Returns without waiting for start-up: callers poll Out() for the line they need.
  std::unique_ptr<progtest::Program> bridge(std::vector<std::string> args) {
    return std::make_unique<progtest::Program>(PCMBRIDGE_BINARY, args, progtest::NextRunFiles(folder_.Root()),
                                               alsatest::Environment());
  }
  std::string path(const std::string& name) const { return folder_.PathOf(name); }

  progtest::TempFolder folder_{"pcmbridge"};
};

TEST(BridgeOptions, AnswerWithoutTouchingTheEngineOrTheDevice) {
  progtest::TempFolder folder("pcmbridge-options");
  const std::string usage =
      "Usage :\n\t-d ALSA Device - default set to 'hw:0,0'\n\t-v print version and exit\n"
      "\t-t TrackTarget value - default set  144\n\t-b Alsa Buffer period value - default to 2\n"
      "\t-o out channels value - default to 2\n\t-i input channels value - default to 2\n"
      "\t-s ALSA threads sleeping time in microseconds - default to 100\n\t-h print this help and exit\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Help and version exit with 0; an unknown option, or one missing its value, prints the same
  // usage and exits with 2. In the last case -t takes 144 as its value and parsing goes on to -v.
  const Case cases[] = {
      {{"-v"}, 0, "pcmbridge version 1.6.0\n"},
      {{"-h"}, 0, usage},
      {{"-x"}, 2, usage},
      {{"-t"}, 2, usage},
      {{"-d", "x", "-t"}, 2, usage},
      {{"-t", "144", "-v"}, 0, "pcmbridge version 1.6.0\n"},
  };
  for (const auto& c : cases) {
    progtest::Program p(PCMBRIDGE_BINARY, c.args, progtest::NextRunFiles(folder.Root()));
    EXPECT_EQ(p.Wait(), c.status) << c.args[0];
    EXPECT_EQ(p.Out(), c.out) << c.args[0];
  }
}

TEST_F(BridgeProcess, WithoutAnEngineItFails) {
  auto p = bridge({"-d", alsatest::Device().Name()});
  EXPECT_EQ(p->Wait(), 1);
  EXPECT_EQ(p->Err(), "Cannot connect to DEP.\n");
}

TEST_F(BridgeProcess, ADeviceThatCannotStartFails) {
  // The engine is running, so the failure has to come from the device name.
  auto engine = depsim({});
  auto p = bridge({"-d", "nosuchdevice"});
  EXPECT_EQ(p->Wait(), 1);
  EXPECT_NE(p->Out().find("error on ALSA device init\n"), std::string::npos) << p->Out();
}

TEST_F(BridgeProcess, CarriesAudioBothWaysAndStopsOnSigint) {
  auto engine = depsim({"-tx", "2", "-rx", "2"});
  const std::string record = path("played");
  const auto started = Clock::now();
  auto p = bridge({"-d", alsatest::Device().Channels(2).Record(record).Name()});
  ASSERT_TRUE(eventually([&] { return p->Out().find("unmute audio out") != std::string::npos; })) << p->Out();
  // Start-up takes 1 s before the monitor, which unmutes no earlier than 2 s after it starts.
  EXPECT_GE(Clock::now() - started, 3s);
  ASSERT_TRUE(eventually([&] { return p->Out().find("unmute audio in") != std::string::npos; })) << p->Out();
  std::this_thread::sleep_for(1s);
  const auto stopAsked = Clock::now();
  EXPECT_EQ(p->Stop(SIGINT), 0) << p->Err();
  EXPECT_LT(Clock::now() - stopAsked, 5s);
  const std::string out = p->Out();
  EXPECT_EQ(count(out, "unmute audio out\n"), 1) << out;
  EXPECT_EQ(count(out, "unmute audio in\n"), 1) << out;
  EXPECT_NE(out.find("\nDEP out channels: 2\tDEP input channels: 2\n"), std::string::npos) << out;
  EXPECT_LT(out.find("starting dep threads\n"), out.find("track reset\n")) << out;
  EXPECT_LT(out.find("track reset\n"), out.find("start tracking\n")) << out;

  // The engine's signal in the device's playback record: after the unmute, each channel's ramp
  // rises by one sample per frame (the resampler's ratio stays within ppm of 1).
  const auto played = alsatest::ReadRecord(record);
  ASSERT_GT(played.size(), 2u * 48000);
  std::size_t steps = 0, rising = 0;
  // Samples are interleaved, two per frame, and these are the last 24000 frames, half a second. A
  // step of 0 to 2 leaves room for resampling and rounding, and bits 20 and up of channel 1's
  // sample must hold its channel number, 1.
  for (std::size_t f = played.size() / 2 - 24000; f + 1 < played.size() / 2; ++f) {
    ++steps;
    const std::int32_t step = played[2 * (f + 1)] - played[2 * f];
    rising += step >= 0 && step <= 2 && (played[2 * f + 1] >> 20) == 1;
  }
  EXPECT_GT(rising, steps * 9 / 10) << rising << " of " << steps;

  // The device's capture ramp in the engine's transmit rings.
  EXPECT_EQ(engine->Stop(SIGINT), 0);
  const std::string report = engine->Out();
  const auto at = report.find(" with a signal");
  ASSERT_NE(at, std::string::npos) << report;
  // The figure stands between the last comma before the phrase and the phrase itself: in ", 5000
  // with a signal" the parse starts at the 5 and stops at the space.
  const auto taken = report.rfind(", ", at);
  EXPECT_GT(std::stoll(report.substr(taken + 2)), 1000) << report;
}

TEST_F(BridgeProcess, AnEngineWithoutTransmitChannelsRunsTheOutputPathAlone) {
  auto engine = depsim({"-tx", "0", "-rx", "2"});
  auto p = bridge({"-d", alsatest::Device().Channels(2).Name()});
  // Without transmit channels the two tasks of the input direction end, each with one line, while
  // the output still has to unmute and stop normally.
  ASSERT_TRUE(eventually([&] { return p->Out().find("unmute audio out") != std::string::npos; })) << p->Out();
  EXPECT_EQ(p->Stop(SIGINT), 0);
  const std::string out = p->Out();
  EXPECT_EQ(count(out, "closing alsainput thread , this DEP instance has no transmission channels\n"), 1) << out;
  EXPECT_EQ(count(out, "closing DEP input thread, this DEP instance has no transmission channels\n"), 1) << out;
}

TEST_F(BridgeProcess, AnEngineWiderThanTheDeviceCarriesTheFirstChannels) {
  auto engine = depsim({"-tx", "4", "-rx", "4"});
  const std::string record = path("played");
  // The bridge is asked for 4 channels each way, but the device has 2, so the smaller number is
  // carried.
  auto p = bridge({"-d", alsatest::Device().Channels(2).Record(record).Name(), "-o", "4", "-i", "4"});
  ASSERT_TRUE(eventually([&] { return p->Out().find("unmute audio out") != std::string::npos; })) << p->Out();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(p->Stop(SIGINT), 0) << p->Err();
  EXPECT_NE(p->Out().find("carrying 2 channels out (engine 4, device 2) and 2 in (device 2, engine 4)"),
            std::string::npos)
      << p->Out();
  const auto played = alsatest::ReadRecord(record);
  ASSERT_GT(played.size(), 2u * 4800);
  std::size_t fromChannelOne = 0;
  // Looks at the last 4800 frames, 0.1 s at 48000. The engine's samples hold their channel number
  // from bit 20 up, so a mixed-up channel order gives a value other than 1.
  for (std::size_t f = played.size() / 2 - 4800; f < played.size() / 2; ++f) fromChannelOne += played[2 * f + 1] >> 20 == 1;
  EXPECT_GT(fromChannelOne, 4800u / 2) << "the device's channel 1 is the engine's channel 1";
  std::ifstream config(record + ".config");
  std::string line;
  std::getline(config, line);
  EXPECT_EQ(line, "playback channels=2 rate=48000 format=S32_LE period=144 buffer=288");
}

TEST_F(BridgeProcess, OptionsReachTheDevice) {
  auto engine = depsim({});
  const std::string record = path("played");
  // The buffer is -b times the period of 144: 3 x 144 = 432, against 288 with the default of 2.
  // With -i 0 no capture is opened, so the device's configuration record has a single line.
  auto p = bridge({"-d", alsatest::Device().Record(record).Name(), "-o", "4", "-b", "3", "-i", "0"});
  ASSERT_TRUE(eventually([&] { return p->Out().find("start tracking") != std::string::npos; })) << p->Out();
  EXPECT_EQ(p->Stop(SIGINT), 0) << p->Err();
  std::ifstream config(record + ".config");
  std::string line;
  std::getline(config, line);
  EXPECT_EQ(line, "playback channels=4 rate=48000 format=S32_LE period=144 buffer=432");
  EXPECT_FALSE(std::getline(config, line)) << "no capture stream for -i 0: " << line;
}

TEST_F(BridgeProcess, AJumpOfElevenPeriodsIsOneSkipAndTenIsNone) {
  // Each pass starts its own engine and bridge and stops both at the end, which frees the engine's
  // fixed instance name for the next pass.
  for (const char* jump : {"11", "10"}) {
    SCOPED_TRACE(jump);
    auto engine = depsim({"-tx", "0", "-jump", jump});
    std::this_thread::sleep_for(100ms);  // a hundred periods before the bridge
    auto p = bridge({"-d", alsatest::Device().Name()});
    // The engine ran before the bridge: its task starts with one skip to the newest period.
    ASSERT_TRUE(eventually([&] { return p->Out().find("start tracking") != std::string::npos; })) << p->Out();
    ASSERT_EQ(count(p->Out(), " SKIP "), 1) << p->Out();
    ASSERT_EQ(count(p->Out(), " in DEP output thread at Period 0\n"), 1) << p->Out();
    // The signal makes depsim jump ahead by the -jump count. The test then sleeps instead of
    // polling, since for 10 periods it has to show that no line appears.
    engine->Signal(SIGUSR1);
    std::this_thread::sleep_for(500ms);
    const bool skips = std::string(jump) == "11";
    EXPECT_EQ(count(p->Out(), " SKIP "), skips ? 2 : 1) << p->Out();
    const std::string out = p->Out();
    // Cuts the text after the start-up skip's own count, so that this first skip is not counted
    // even if it was also 10. A jump of 11 periods is reported as SKIP 10.
    const std::string later = out.substr(out.find(" in DEP output thread at Period 0\n") + 1);
    EXPECT_EQ(count(later, " SKIP 10 in DEP output thread at Period "), skips ? 1 : 0) << out;
    EXPECT_EQ(p->Stop(SIGINT), 0);
    EXPECT_EQ(engine->Stop(SIGINT), 0);
  }
}

TEST_F(BridgeProcess, AnEngineThatStopsEndsTheEngineTasksAndSigintStillEndsTheProgram) {
  auto engine = depsim({});
  auto p = bridge({"-d", alsatest::Device().Name()});
  ASSERT_TRUE(eventually([&] { return p->Out().find("start tracking") != std::string::npos; })) << p->Out();
  engine->Signal(SIGUSR2);  // the active word goes to 0
  // Gives the engine tasks time to see the 0 before SIGINT is sent, so that the stop is tried
  // after they have ended.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(p->Stop(SIGINT), 0) << p->Err();
}

}  // namespace
