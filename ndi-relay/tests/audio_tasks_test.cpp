#include "src/audio_tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "alsatest/alsatest.h"
#include "progtest/temp_folder.h"
#include "tests/fake_ndi.h"
#include "tests/recording_logger.h"
#include "tests/test_devices.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;
using testing::FakeNdi;
using testing::NamedDevice;
using testing::Recorder;
using testing::TestClock;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kFullScale = 2147483648.0;

// Waits, at most 20 s, until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A planar frame of two channels and 480 samples whose channel c, sample s is value(c, s).
ndi::AudioFrame Frame(const std::function<float(int, int)>& value, int channels = 2, int samples = 480) {
  ndi::AudioFrame frame{48000, channels, samples, samples * 4, {}};
  for (int c = 0; c < channels; ++c)
    for (int s = 0; s < samples; ++s) frame.data.push_back(value(c, s));
  return frame;
}

class NdiRelayAudio : public ::testing::Test {
 protected:
  NdiRelayAudio() : recorder(clock), ndi(clock), state(recorder.logger) {}

  // Plays on `device` until `enough` holds, or at once when the Disconnect flag is already up.
  bool PlayUntil(const std::string& device, const std::function<bool()>& enough, float gain_dB = 0) {
    std::future<bool> task = std::async(std::launch::async, [&] {
      return process_output(device, "Studio (main)", gain_dB, ndi, state, recorder.logger);
    });
    EXPECT_TRUE(Eventually(enough));
    state.updateDisconnect(true);
    return task.get();
  }
  std::vector<std::int32_t> Played(const std::string& device) const { return alsatest::ReadRecord(folder.PathOf(device)); }
  bool Opened(const std::string& device) const { return folder.Has(device + ".config"); }

  progtest::TempFolder folder{"ndirelay_audio"};
  TestClock clock;
  Recorder recorder;
  FakeNdi ndi;
  SharedState state;
};

TEST(NdiRelayGain, RatioAndTheSampleStep) {
  EXPECT_FLOAT_EQ(static_cast<float>(dB_to_ratio(0)), 1.0f);
  EXPECT_NEAR(dB_to_ratio(-6), 0.501187, 1e-6);
  EXPECT_NEAR(dB_to_ratio(6), 1.995262, 1e-6);
  const float up = static_cast<float>(dB_to_ratio(6));
  const float down = static_cast<float>(dB_to_ratio(-6));
  struct Case {
    std::int32_t sample;
    float ratio;
    std::int32_t expected;
  };
  const Case cases[] = {
      {123456, 1.0f, 123456},           // 0 dB: exact below 2^24
      {kMax, 1.0f, kMax},               // rounds up to 2^31 in a float: saturates, never wraps
      {kMin, 1.0f, kMin},
      {1 << 20, up, 2092184},           // doubled, truncated toward zero
      {kMax, up, kMax},                 // full scale clips at the limits
      {kMin, up, kMin},
      {-(3 << 29), up, kMin},
      {1 << 20, down, 525532},
      {-3, 0.5f, -1},                   // toward zero, not down
      {0, std::numeric_limits<float>::infinity(), 0},  // no number: silence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sample) + " x " + std::to_string(c.ratio));
    EXPECT_EQ(apply_gain(c.sample, c.ratio), c.expected);
  }
}

TEST_F(NdiRelayAudio, DeviceChoiceOverTheListedDevices) {
  testing::UseAlsaConfig(testing::WriteAlsaConfig(folder, {{"Stereo"}, {"quad", 4}, {"mono", 1}, {"!default"}}));
  auto context = audio::Context::Init();
  ASSERT_TRUE(context);
  auto listed = (*context)->GetDevices(audio::DeviceType::kPlayback);
  ASSERT_TRUE(listed);
  const std::vector<audio::DeviceInfo> expected = {{"alsatest", "alsatest", false},
                                                   {"Stereo", "Stereo", false},
                                                   {"quad", "quad", false},
                                                   {"mono", "mono", false},
                                                   {"default", "default", true}};
  ASSERT_EQ(*listed, expected);
  EXPECT_EQ((*context)->GetDevices(audio::DeviceType::kCapture), *listed);
  context->reset();

  struct Case {
    std::string name;
    std::string opened;
  };
  const Case cases[] = {
      {"STEREO", "Stereo"},   // letter case ignored
      {"Quad", "quad"},
      {"2", "Stereo"},        // a 1-based position
      {" +3x", "quad"},       // reading stops at the first non-digit
      {"0", "default"},
      {"speakers", "default"},
      {"6", "default"},       // beyond the list
      {"-1", "default"},
  };
  state.updateDisconnect(true);  // each task opens and starts its device, and closes it at the first look
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* device : {"Stereo", "quad", "mono", "default"}) std::remove(folder.PathOf(std::string(device) + ".config").c_str());
    EXPECT_TRUE(process_output(c.name, "Studio (main)", 0, ndi, state, recorder.logger));
    for (const char* device : {"Stereo", "quad", "mono", "default"}) EXPECT_EQ(Opened(device), device == c.opened) << device;
  }
}

TEST_F(NdiRelayAudio, WithoutDevicesOnlyTheObjectsAreMadeAndReleased) {
  testing::UseAlsaConfig(folder.Put("alsa.conf", "</usr/share/alsa/alsa.conf>\n"));
  EXPECT_TRUE(process_output("default", "Studio (main)", 0, ndi, state, recorder.logger));
  ASSERT_EQ(recorder.Texts().size(), 1u);
  EXPECT_EQ(recorder.Texts().front().rfind("~audio_playback_t:", 0), 0u);
  EXPECT_EQ(recorder.Count("Distruttore output chiamato: rilascio delle risorse NDI."), 1u);
  EXPECT_EQ(ndi.Calls(), (std::vector<std::string>{"recv_create Studio (main)", "framesync_create", "framesync released",
                                                   "receiver released"}))
      << "the frame synchroniser goes before its receiver";

  recorder.Clear();
  Termination termination;
  EXPECT_TRUE(process_input("default", "Vantrel NDI stream", 0, ndi, termination, recorder.logger));
  ASSERT_EQ(recorder.Texts().size(), 1u);
  EXPECT_EQ(recorder.Count("Distruttore input chiamato: rilascio delle risorse NDI."), 1u);
  EXPECT_EQ(ndi.CallCount("send_create Vantrel NDI stream"), 1u);
  EXPECT_EQ(ndi.CallCount("sender released"), 1u);
}

TEST_F(NdiRelayAudio, AnUnreadableAudioConfigurationEndsBothTasksWithFalse) {
  testing::UseAlsaConfig(folder.Put("alsa.conf", "pcm.broken { type \n"));
  EXPECT_FALSE(process_output("default", "Studio (main)", 0, ndi, state, recorder.logger));
  EXPECT_EQ(recorder.Count(" Unable to initialize audio devices."), 1u);
  Termination termination;
  EXPECT_FALSE(process_input("default", "Vantrel NDI stream", 0, ndi, termination, recorder.logger));
  EXPECT_EQ(recorder.Count("Unable to initialize audio devices."), 1u);
  EXPECT_TRUE(ndi.Calls().empty()) << "no NDI object is made";
  testing::UseAlsaConfig(alsatest::ConfigPath());
}

TEST_F(NdiRelayAudio, WithoutAReceiverOrSenderTheTaskEndsBeforeOpeningItsDevice) {
  testing::UseAlsaConfig(testing::WriteAlsaConfig(folder, {{"Stereo"}}));
  ndi.recv_create_gives = false;
  ndi.send_create_gives = false;
  EXPECT_TRUE(process_output("Stereo", "Studio (main)", 0, ndi, state, recorder.logger));
  EXPECT_EQ(recorder.Count(" Unable to create the NDI receiver."), 1u);
  Termination termination;
  EXPECT_TRUE(process_input("Stereo", "Vantrel NDI stream", 0, ndi, termination, recorder.logger));
  EXPECT_EQ(recorder.Count("Unable to create the NDI sender."), 1u);
  EXPECT_FALSE(Opened("Stereo"));
}

TEST_F(NdiRelayAudio, PlaybackScalesTheReceivedSamplesByTheGain) {
  testing::UseAlsaConfig(testing::WriteAlsaConfig(folder, {{"Stereo"}}));
  // Channel 0 a ramp of small steps, channel 1 full scale of both signs.
  const auto value = [](int c, int s) { return c == 0 ? static_cast<float>(s) / 4096.0f : (s % 2 ? 1.0f : -1.0f); };
  for (const float gain_dB : {0.0f, 6.0f, -6.0f}) {
    SCOPED_TRACE(gain_dB);
    std::remove(folder.PathOf("Stereo").c_str());
    state.updateDisconnect(false);
    ndi.captured = {Frame(value)};
    EXPECT_TRUE(PlayUntil("Stereo", [&] { return Played("Stereo").size() >= 2 * 960; }, gain_dB));
    const std::vector<std::int32_t> played = Played("Stereo");
    ASSERT_GE(played.size(), 2u * 960);
    const float ratio = static_cast<float>(dB_to_ratio(gain_dB));
    for (int s = 0; s < 480; ++s) {
      const auto full = static_cast<std::int32_t>(std::clamp(std::round(value(0, s) * kFullScale), -kFullScale, kFullScale - 1));
      ASSERT_EQ(played[2 * s], apply_gain(full, ratio)) << "sample " << s;
      ASSERT_EQ(played[2 * s + 1], s % 2 ? (gain_dB > 0 ? kMax : apply_gain(kMax, ratio)) : apply_gain(kMin, ratio));
    }
    if (gain_dB > 0) {
      EXPECT_EQ(played[1], kMin);
    }
    for (std::size_t i = 960; i < 2 * 960; ++i) ASSERT_EQ(played[i], 0) << "silence once no frame is waiting";
  }
}

TEST_F(NdiRelayAudio, AFrameOfAnotherShapeGivesASilentPeriod) {
  testing::UseAlsaConfig(testing::WriteAlsaConfig(folder, {{"Stereo"}}));
  const auto loud = [](int, int) { return 0.5f; };
  ndi::AudioFrame short_data = Frame(loud);
  short_data.data.resize(100);
  ndi::AudioFrame narrow_stride = Frame(loud);
  narrow_stride.channel_stride_in_bytes = 100;
  ndi.captured = {Frame(loud, 3), Frame(loud, 2, 1024), Frame(loud, 1), short_data, narrow_stride, Frame(loud, 2, 10),
                  Frame(loud)};
  EXPECT_TRUE(PlayUntil("Stereo", [&] { return Played("Stereo").size() >= 7 * 960; }));
  const std::vector<std::int32_t> played = Played("Stereo");
  ASSERT_GE(played.size(), 7u * 960);
  for (std::size_t i = 0; i < 6 * 960; ++i) ASSERT_EQ(played[i], 0) << "sample " << i;
  for (std::size_t i = 6 * 960; i < 7 * 960; ++i) ASSERT_EQ(played[i], 1 << 30) << "sample " << i;
}

TEST_F(NdiRelayAudio, CaptureSendsEachPeriodAsAPlanarFrame) {
  testing::UseAlsaConfig(testing::WriteAlsaConfig(folder, {{"Stereo"}}));
  for (const float gain_dB : {0.0f, 6.0f}) {
    SCOPED_TRACE(gain_dB);
    Termination termination;
    ndi.sent.clear();
    std::future<bool> task = std::async(std::launch::async, [&] {
      return process_input("stereo", "Vantrel NDI stream", gain_dB, ndi, termination, recorder.logger);
    });
    EXPECT_TRUE(Eventually([&] { return ndi.SentCount() >= 3; }));
    termination.StopInput();
    EXPECT_TRUE(task.get());
    const float ratio = static_cast<float>(dB_to_ratio(gain_dB));
    ASSERT_GE(ndi.sent.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const ndi::AudioFrame& frame = ndi.sent[k];
      ASSERT_EQ(frame.sample_rate, 48000);
      ASSERT_EQ(frame.no_channels, 2);
      ASSERT_EQ(frame.no_samples, 480);
      ASSERT_EQ(frame.channel_stride_in_bytes, 1920);
      ASSERT_EQ(frame.timecode, std::numeric_limits<std::int64_t>::max());
      ASSERT_EQ(frame.timestamp, 0);
      ASSERT_EQ(frame.data.size(), 960u);
      for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 480; ++s) {
          const std::int32_t captured = alsatest::CaptureSample(static_cast<unsigned>(c), k * 480 + static_cast<unsigned>(s));
          ASSERT_EQ(frame.data[static_cast<std::size_t>(c * 480 + s)], static_cast<float>(apply_gain(captured, ratio) / kFullScale))
              << "frame " << k << " channel " << c << " sample " << s;
        }
    }
  }
  EXPECT_EQ(recorder.Count("Distruttore input chiamato: rilascio delle risorse NDI."), 2u);
}

TEST_F(NdiRelayAudio, AnInputStopRaisedBeforeTheDeviceStartedEndsTheTaskAtItsWait) {
  testing::UseAlsaConfig(testing::WriteAlsaConfig(folder, {{"Stereo"}, {"!default"}}));
  Termination termination;
  termination.StopInput();
  EXPECT_TRUE(process_input("", "Vantrel NDI stream", 0, ndi, termination, recorder.logger));
  EXPECT_TRUE(Opened("default"));
  EXPECT_FALSE(Opened("Stereo"));
  EXPECT_EQ(ndi.CallCount("send_create Vantrel NDI stream"), 1u);
}

}  // namespace
}  // namespace ndirelay
