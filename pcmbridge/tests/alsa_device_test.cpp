// AlsaDevice and AlsaDeviceSet on the clocked test device (testkit/alsatest), and ALSA's own null
// device, which has no clock.

#include "src/alsa_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "alsatest/alsatest.h"
#include "src/alsa_device_set.h"

namespace pcmbridge {
namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Fixture for tests that drive real ALSA calls against a device with its own clock. Each test
// builds a device by name, starts it while stdout is captured, then moves frames in a loop that
// polls the ready count, sleeps 1 ms and gives up at a deadline, so a stalled stream fails the
// test instead of hanging it. What was played is checked afterwards from a recording in the test's
// own folder.
class AlsaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { alsatest::UseInThisProcess(); }
  // ALSA keeps the parsed configuration for the process; freed here so that the leak checker
  // of the sanitizer build sees only what the code under test keeps.
  static void TearDownTestSuite() { snd_config_update_free_global(); }
  void SetUp() override {
    // The process id and the test name together keep recordings apart when several test processes
    // run at once. TearDown deletes the folder, so a recording has to be read inside the test
    // body.
    folder_ = std::filesystem::temp_directory_path() /
              ("pcmbridge-alsa-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Returns a device that is configured but not started. At 48 kHz a period of 144 frames lasts 3
  // ms, so the default of two periods gives a 288-frame buffer that runs over or dry after 6 ms;
  // tests that must survive scheduling delays ask for more periods.
  static std::unique_ptr<AlsaDevice> device(const std::string& name, int periods = 2) {
    auto d = std::make_unique<AlsaDevice>(name);
    d->setPeriodSize(144);
    d->setPeriods(periods);
    return d;
  }

  std::filesystem::path folder_;
};

TEST_F(AlsaTest, StartsWithTheChannelsTheDeviceHas) {
  struct Case {
    const char* what;
    alsatest::Device device;
    // The first pair is what start() is asked for, the second what the device must report
    // afterwards. In the first case 8 capture channels are asked for and the device's 2 are
    // granted, with start() still succeeding.
    int playback, capture;
    int gotPlayback, gotCapture;
  };
  const Case cases[] = {
      {"8 capture channels on a 2-channel device", alsatest::Device().Channels(2), 0, 8, 0, 2},
      {"both streams", alsatest::Device().Channels(8), 4, 2, 4, 2},
      {"playback only", alsatest::Device().Channels(8), 6, 0, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = device(c.device.Name());
    CaptureStdout();
    ASSERT_TRUE(d->start(c.playback, c.capture).has_value());
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(d->playbackChannels(), c.gotPlayback);
    EXPECT_EQ(d->captureChannels(), c.gotCapture);
    EXPECT_EQ(d->hasPlayback(), c.playback != 0);
    EXPECT_EQ(d->hasCapture(), c.capture != 0);
    EXPECT_EQ(d->bytesPerSample(), 4);
    EXPECT_EQ(d->sampleRate(), 48000u);
    // Searched for as one string, so the two lines must be adjacent and in this order; 2 periods
    // of 144 frames make the 288.
    const std::string lines = "Actual buf size (288)\nActual period size (144)\n";
    EXPECT_NE(out.find(lines), std::string::npos) << out;
    const bool playbackLine = out.find("Play back sound device relies on audio sample counter timestamps\n") != std::string::npos;
    const bool captureLine = out.find("Capture sound device relies on audio sample counter timestamps\n") != std::string::npos;
    // The timestamp line of a direction must appear exactly when that direction was asked for, so
    // an unused stream that prints it fails too.
    EXPECT_EQ(playbackLine, c.playback != 0);
    EXPECT_EQ(captureLine, c.capture != 0);
  }
}

TEST_F(AlsaTest, StartFailuresCloseTheDevice) {
  struct Case {
    const char* what;
    std::string name;
    int playback, capture;
    std::string message;
    // Expected value of the error's fatal flag: a device that opens but lacks the format is fatal,
    // a name that cannot be opened is not.
    bool fatal;
  };
  const Case cases[] = {
      {"a device without S32_LE", alsatest::Device().Formats("S16_LE S8").Name(), 2, 0,
       "Unable to find suitable format\n", true},
      {"a name that does not exist", "nosuchdevice", 2, 2, "Alsa playback open nosuchdevice error: ", false},
      {"capture on a name that does not exist", "nosuchdevice", 0, 2, "Alsa capture open error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = device(c.name);
    CaptureStderr();
    const auto started = d->start(c.playback, c.capture);
    const std::string err = GetCapturedStderr();
    ASSERT_FALSE(started.has_value());
    EXPECT_LT(started.error().code, 0);
    EXPECT_EQ(started.error().fatal, c.fatal);
    // Matched as a substring, because the open messages go on with an error text that the table
    // leaves out.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(d->hasPlayback());
    EXPECT_FALSE(d->hasCapture());
  }
}

TEST_F(AlsaTest, FreeSpaceIsReportedUpTo4096) {
  auto d = device(alsatest::Device().Name(), 40);  // 5760 frames of buffer
  CaptureStdout();
  ASSERT_TRUE(d->start(2, 0).has_value());
  GetCapturedStdout();
  // Nothing has been written, so the free space exceeds the limit and the result shows the cap,
  // not the buffer size.
  EXPECT_EQ(d->getPlaybackFramesReady(), 4096);
}

TEST_F(AlsaTest, APlaybackXrunIsRepairedAndReportedOnce) {
  auto d = device(alsatest::Device().XrunAt(500).Name(), 40);  // room for a loaded machine
  CaptureStdout();
  ASSERT_TRUE(d->start(2, 0).has_value());
  GetCapturedStdout();
  // Two channels of 4096 frames, the most the query reports, so a write of the full ready count
  // stays inside the block.
  std::vector<std::int32_t> block(2 * 4096, 1);
  int xruns = 0;
  int positiveAfter = 0;
  // Ends early once 20 positive counts have followed the xrun; the 5 s limit only matters when the
  // stream does not recover.
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end && positiveAfter < 20;) {
    const int ready = d->getPlaybackFramesReady();
    if (ready < 0) {
      ++xruns;
      // The query reports the xrun as plain -1, not as a negative errno value.
      EXPECT_EQ(ready, -1);
    } else if (ready > 0) {
      if (xruns > 0) ++positiveAfter;
      ASSERT_GT(d->writeFrames(block.data(), ready), 0);
    }
    std::this_thread::sleep_for(1ms);
  }
  // A repair that did not take would give -1 again on a later pass and raise this count above one.
  EXPECT_EQ(xruns, 1);
  // The loop stops at exactly 20, so a smaller number means that the deadline ended it.
  EXPECT_EQ(positiveAfter, 20);
}

TEST_F(AlsaTest, CaptureRepairsOverrunAndSuspendAndGoesOn) {
  struct Case {
    const char* what;
    alsatest::Device device;
    std::chrono::milliseconds wait;  // before the first read
    std::string message;
  };
  const Case cases[] = {
      {"overrun", alsatest::Device(), 100ms, "readFrames: PCM overrun\n"},
      {"suspend", alsatest::Device().SuspendAt(200), 0ms, "readFrames: PCM suspend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = device(c.device.Name());
    CaptureStdout();
    ASSERT_TRUE(d->start(0, 2).has_value());
    GetCapturedStdout();
    std::this_thread::sleep_for(c.wait);
    std::vector<std::int32_t> block(2 * 288);
    CaptureStderr();
    bool failed = false;
    long readAfter = 0;
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end && readAfter < 1000;) {
      const long n = d->readFrames(block.data(), 288);
      if (n < 0) failed = true;
      // Counts only frames read after the failure. The 1000 needed are more than three full
      // buffers, so leftovers in the buffer cannot satisfy the test; the stream must really be
      // running again.
      if (n > 0 && failed) readAfter += n;
      std::this_thread::sleep_for(1ms);
    }
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;  // ALSA's repair may add its own line
    EXPECT_GE(readAfter, 1000) << "the reads after the repair";
  }
}

// As the bridge's capture task reads: only what the query reports ready. A repaired overrun must
// not leave the stream prepared and silent for good.
TEST_F(AlsaTest, CaptureGoesOnAfterAnOverrunFoundByTheQuery) {
  auto d = device(alsatest::Device().Name());
  CaptureStdout();
  ASSERT_TRUE(d->start(0, 2).has_value());
  GetCapturedStdout();
  std::this_thread::sleep_for(100ms);  // far past the 288-frame buffer
  std::vector<std::int32_t> block(2 * 144);
  CaptureStdout();
  // Unlike the playback query, which returns -1 for an xrun, the capture query gives 0 after an
  // overrun. The only trace is the line on stdout, whereas readFrames reports on stderr.
  EXPECT_EQ(d->getCaptureFramesReady(), 0);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "error -32 : Broken pipe \n");
  long read = 0;
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end && read < 1000;) {
    // A count of zero or less skips the read, and 144 is the size of the block. The inner max
    // keeps a failed read from lowering the total.
    if (const int n = std::min(d->getCaptureFramesReady(), 144); n > 0) read += std::max(d->readFrames(block.data(), n), 0L);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(read, 1000);
}

TEST_F(AlsaTest, NothingReadyGivesZeroAndNoText) {
  auto d = device(alsatest::Device().StallAt(100).Name());
  CaptureStdout();
  ASSERT_TRUE(d->start(0, 2).has_value());
  GetCapturedStdout();
  std::vector<std::int32_t> block(2 * 288);
  CaptureStderr();
  // At 48 kHz, 100 frames take about 2.1 ms, so after 10 ms the clock has reached its stop and the
  // first read comes back short of the 288 asked for.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(d->readFrames(block.data(), 288), 100) << "all there is before the clock stops";
  const long n = d->readFrames(block.data(), 288);  // nothing more: EAGAIN
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(err, "");
}

TEST_F(AlsaTest, TheRampArrivesIntactBothWays) {
  const std::string record = path("played");
  auto d = device(alsatest::Device().Channels(2).Record(record).Name(), 100);  // 300 ms: room for a loaded machine
  CaptureStdout();
  ASSERT_TRUE(d->start(2, 2).has_value());
  GetCapturedStdout();

  std::vector<std::int32_t> in(2 * 4096);
  std::vector<std::int32_t> out(2 * 4096);
  // Frame positions since the start, carried across calls. Captured frames are compared by
  // absolute position, so a single lost or repeated frame shows up as mismatches in what follows,
  // not just once.
  std::uint64_t captured = 0;
  std::uint64_t played = 0;
  std::uint64_t mismatches = 0;
  for (auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
    if (const int ready = d->getCaptureFramesReady(); ready > 0) {
      const long n = d->readFrames(in.data(), std::min(ready, 4096));
      for (long f = 0; f < n; ++f, ++captured)
        for (unsigned c = 0; c < 2; ++c) mismatches += in[2 * f + c] != alsatest::CaptureSample(c, captured);
    }
    if (const int ready = d->getPlaybackFramesReady(); ready > 0) {
      for (int f = 0; f < ready; ++f)
        for (int c = 0; c < 2; ++c) out[2 * f + c] = static_cast<std::int32_t>((played + f) * 2 + c);
      // Advances only by what the device accepted. After a short write the next pass generates the
      // remaining frames again, so the ramp has no gap.
      played += std::max(d->writeFrames(out.data(), ready), 0L);
    }
    std::this_thread::sleep_for(1ms);
  }
  d->close();
  // Two seconds are about 96000 frames; half of that is enough, which leaves room for a slow
  // machine.
  EXPECT_GT(captured, 48000u);
  EXPECT_EQ(mismatches, 0u);
  const auto samples = alsatest::ReadRecord(record);
  // Every accepted frame must be in the recording, including those still buffered when the device
  // was closed.
  ASSERT_EQ(samples.size(), played * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<std::int32_t>(i)) << i;
  std::ifstream config(record + ".config");
  std::string line;
  std::getline(config, line);
  EXPECT_EQ(line, "playback channels=2 rate=48000 format=S32_LE period=144 buffer=14400");
}

TEST_F(AlsaTest, TheTestDeviceIsListedWithItsDescription) {
  void** hints = nullptr;
  ASSERT_EQ(snd_device_name_hint(-1, "pcm", &hints), 0);
  std::string description;
  // The hint list ends with a null pointer. The strings from snd_device_name_get_hint belong to
  // the caller and may be null, which free() accepts; the list itself has its own release call.
  for (void** hint = hints; *hint != nullptr; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* desc = snd_device_name_get_hint(*hint, "DESC");
    if (name != nullptr && std::string(name) == "alsatest" && desc != nullptr) description = desc;
    free(name);
    free(desc);
  }
  snd_device_name_free_hint(hints);
  EXPECT_EQ(description, "Clocked test device of the audio tests");
}

TEST_F(AlsaTest, TheNullDeviceHasNoClock) {
  auto d = device("null");
  CaptureStdout();
  ASSERT_TRUE(d->start(2, 0).has_value());
  GetCapturedStdout();
  std::vector<std::int32_t> block(2 * 288);
  const int ready = d->getPlaybackFramesReady();
  EXPECT_EQ(ready, 288);
  EXPECT_EQ(d->writeFrames(block.data(), ready), 288);
  // No time has passed for a clock to play the 288 frames just written, yet the space is free
  // again.
  EXPECT_EQ(d->getPlaybackFramesReady(), 288) << "the whole buffer is ready at once again";
}

TEST_F(AlsaTest, ADeviceSetBindsDevicesIntoOne) {
  const std::string a = path("a"), b = path("b");
  const std::string names = alsatest::Device().Channels(2).Record(a).Name() + ";" +
                            alsatest::Device().Channels(2).Record(b).Name();
  // The capture opens before the set is constructed, because the binding line is expected at
  // position 0 of the text.
  CaptureStdout();
  AlsaDeviceSet set(names);
  set.setPeriodSize(144);
  set.setPeriods(40);  // 120 ms: no xrun between the steps on a loaded machine
  ASSERT_TRUE(set.startAll(4, 4).has_value());
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out.find("Binding " + alsatest::Device().Channels(2).Record(a).Name() + "\n"), 0u) << out;
  ASSERT_EQ(set.devices().size(), 2u);
  EXPECT_EQ(set.devices()[0]->playbackOffset, 0);
  EXPECT_EQ(set.devices()[1]->playbackOffset, 2);
  EXPECT_EQ(set.devices()[1]->captureOffset, 2);
  EXPECT_EQ(set.totalPlaybackChannels(), 4);
  EXPECT_EQ(set.totalCaptureChannels(), 4);
  EXPECT_EQ(set.commonSampleRate(), 48000u);
  EXPECT_EQ(set.commonBytesPerSample(), 4);

  std::vector<ChannelRing> rings;
  for (int c = 0; c < 4; ++c) rings.emplace_back(1024);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 100; ++i) rings[c].push(1000 * (c + 1) + i);
  EXPECT_EQ(set.writeAll(rings), 2 * 4096) << "each device as much as it reports ready";
  EXPECT_FALSE(set.devices()[0]->primed) << "100 samples are not enough";
  for (int c = 0; c < 4; ++c)
    for (int i = 100; i < 300; ++i) rings[c].push(1000 * (c + 1) + i);
  long moved = 0;
  // Stops at the first call that moves frames, trying for roughly half a second at least.
  for (int i = 0; i < 500 && moved == 0; ++i) {
    std::this_thread::sleep_for(1ms);
    moved = set.writeAll(rings);
  }
  EXPECT_TRUE(set.devices()[0]->primed);

  std::vector<ChannelRing> captured;
  for (int c = 0; c < 4; ++c) captured.emplace_back(4096);
  std::this_thread::sleep_for(2ms);
  set.readAll(captured);
  set.closeAll();

  // Device b plays channels 2 and 3 of the set: silence while unprimed, then the rings in order.
  const auto played = alsatest::ReadRecord(b);
  ASSERT_GE(played.size(), 2u * 4096 + 2);
  for (std::size_t i = 0; i < 2 * 4096; ++i) ASSERT_EQ(played[i], 0) << i;
  // The first sample ever pushed to ring 2 follows the silence directly, so the unprimed write
  // took nothing out of the rings.
  EXPECT_EQ(played[2 * 4096], 3000);
  EXPECT_EQ(played[2 * 4096 + 1], 4000);
  // The first capture frame (frame 0) is dropped: the rings start at frame 1.
  std::int32_t first = 0;
  ASSERT_TRUE(captured[0].pop(first));
  EXPECT_EQ(first, alsatest::CaptureSample(0, 1));
  ASSERT_TRUE(captured[3].pop(first));
  EXPECT_EQ(first, alsatest::CaptureSample(1, 1)) << "channel 3 of the set is channel 1 of device b";
}

TEST_F(AlsaTest, ADeviceSetWritesTheSixteenBitForm) {
  const std::string a = path("a16");
  AlsaDeviceSet set(alsatest::Device().Channels(2).Formats("S16_LE").Record(a).Name());
  set.setPeriodSize(144);
  set.setPeriods(2);
  set.devices()[0]->setSampleFormat(SND_PCM_FORMAT_S16_LE);
  CaptureStdout();
  ASSERT_TRUE(set.startAll(2, 0).has_value());
  GetCapturedStdout();
  EXPECT_EQ(set.commonBytesPerSample(), 2);
  std::vector<ChannelRing> rings;
  for (int c = 0; c < 2; ++c) rings.emplace_back(1024);
  // 300 samples per ring cover the 288-frame buffer, so the first writeAll already plays ring data
  // with no silence before it.
  for (int i = 0; i < 300; ++i) {
    rings[0].push(i * 65536);
    rings[1].push(-i * 65536);
  }
  EXPECT_EQ(set.writeAll(rings), 288);
  set.closeAll();
  std::ifstream in(a, std::ios::binary);
  std::vector<std::int16_t> played(2 * 288);
  in.read(reinterpret_cast<char*>(played.data()), static_cast<std::streamsize>(played.size() * 2));
  // Fails if the file holds fewer than 1152 bytes, that is 288 frames of two 16-bit samples.
  ASSERT_TRUE(in.good());
  for (int f = 0; f < 288; ++f) {
    // Frame 10 carries 655360, which becomes 20 on the first channel and -20 on the second, so
    // sign and channel order are checked together.
    ASSERT_EQ(played[2 * f], 2 * f) << f;  // value / 32768
    ASSERT_EQ(played[2 * f + 1], -2 * f) << f;
  }
}

}  // namespace
}  // namespace pcmbridge
