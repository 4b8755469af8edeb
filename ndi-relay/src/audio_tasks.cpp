/*
 * Moves sound between NDI and a local ALSA device, one direction per task. Each task function
 * blocks its caller: it sets up the NDI end, then opens a device whose thread runs the matching
 * callback once per period, and waits for its stop condition. The callback reaches the NDI
 * objects, the gain and a reused frame through the user data pointer, without a lock. That works
 * because the task fills these fields before the device starts and destroys the device before
 * them.
 */
#include "src/audio_tasks.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "basekit/text.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;

// How often the output task looks at the Disconnect flag.
constexpr auto kDisconnectPoll = 10ms;

// The device list of one direction, empty when it cannot be read.
std::vector<audio::DeviceInfo> ListDevices(const audio::Context& context, audio::DeviceType type, Logger& logger,
                                           const std::string& failure) {
  auto devices = context.GetDevices(type);
  if (devices) return *devices;
  // Logged under the task's name, since __func__ here would give ListDevices. The empty list makes
  // choose_device find nothing, so the task ends with true, unlike a failed Context::Init, which
  // gives false.
  NDI_LOG_AS(logger, type == audio::DeviceType::kPlayback ? "process_output" : "process_input", LogLevel::ERROR,
             failure);
  return {};
}

// Whether the frame synchroniser handed back the shape the device asked for, with its samples there.
bool FitsPeriod(const ndi::AudioFrame& frame, int channels, std::uint32_t frame_count) {
  if (frame.no_channels != channels || frame.no_samples < 0 ||
      static_cast<std::uint32_t>(frame.no_samples) != frame_count)
    return false;
  // With no samples to read the stride is irrelevant, and returning here keeps channels - 1 below
  // from wrapping for zero channels.
  if (channels == 0 || frame_count == 0) return true;
  const std::size_t stride = static_cast<std::size_t>(frame.channel_stride_in_bytes) / sizeof(float);
  // Channels lie one after another, a stride apart, and the last needs no padding: 2 channels of
  // 480 frames with a stride of 2048 bytes (512 floats) need 512 + 480 = 992 floats. A negative
  // stride turns huge in the cast above, so its sign is tested here.
  return frame.channel_stride_in_bytes >= 0 && stride >= frame_count &&
         frame.data.size() >= stride * static_cast<std::size_t>(channels - 1) + frame_count;
}

}  // namespace

double dB_to_ratio(double dB) { return std::pow(10.0, dB / 20.0); }

std::int32_t apply_gain(std::int32_t sample, float ratio) {
  const float scaled = static_cast<float>(sample) * ratio;
  // Zero times an infinite ratio is NaN, which both comparisons below would let through to the
  // cast.
  if (std::isnan(scaled)) return 0;
  // The limits are tested before the cast, because converting an out-of-range float to an integer
  // is undefined. 2147483647 has no exact float and rounds up to 2147483648, so a full-scale
  // sample at ratio 1 lands here and comes back unchanged.
  if (scaled >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (scaled <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

std::optional<std::size_t> choose_device(const std::vector<audio::DeviceInfo>& devices, const std::string& name) {
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (basekit::EqualFold(devices[i].name, name)) return i;
  // strtol yields 0 for a name without a leading number, which the test below rejects. With two
  // devices, "2" gives index 1 and "3" falls to the default, while a device actually named "2" has
  // already matched above.
  const long position = std::strtol(name.c_str(), nullptr, 10);
  if (position > 0 && static_cast<unsigned long>(position) <= devices.size())
    return static_cast<std::size_t>(position - 1);
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].is_default) return i;
  return std::nullopt;
}

audio_playback_t::~audio_playback_t() {
  NDI_LOG(logger, LogLevel::DEBUG, "Distruttore output chiamato: rilascio delle risorse NDI.");
  // The frame synchroniser was created on the receiver, so it is released while the receiver still
  // exists.
  framesync.reset();
  receiver.reset();
}

audio_cature_t::~audio_cature_t() {
  NDI_LOG(logger, LogLevel::DEBUG, "Distruttore input chiamato: rilascio delle risorse NDI.");
  sender.reset();
}

bool process_output(const std::string& device_name, const std::string& source_name, float gain_dB,
                    ndi::Library& library, SharedState& state, Logger& logger) {
  // Declared before the device, so every return path destroys the device, and with it the callback
  // thread, while this object is still alive.
  audio_playback_t playback(logger);
  auto context = audio::Context::Init();
  if (!context) {
    NDI_LOG(logger, LogLevel::ERROR, " Unable to initialize audio devices.");
    return false;
  }
  const std::vector<audio::DeviceInfo> devices =
      ListDevices(**context, audio::DeviceType::kPlayback, logger, " Unable to initialize audio devices.");
  const std::optional<std::size_t> chosen = choose_device(devices, device_name);
  playback.gain_ratio = static_cast<float>(dB_to_ratio(gain_dB));

  ndi::ReceiverSettings settings;
  settings.source_ndi_name = source_name;
  playback.receiver = library.recv_create(settings);
  if (playback.receiver) playback.framesync = library.framesync_create(*playback.receiver);
  if (!playback.framesync) {
    NDI_LOG(logger, LogLevel::ERROR, " Unable to create the NDI receiver.");
    return true;
  }
  if (!chosen) return true;

  auto device = audio::Device::Init(
      **context, {audio::DeviceType::kPlayback, devices[*chosen].id, output_data_callback, &playback});
  if (!device) return true;
  (void)(*device)->Start();
  while (!state.getDisconnect()) std::this_thread::sleep_for(kDisconnectPoll);
  device->reset();  // no callback runs after this
  return true;
}

void output_data_callback(audio::Device& device, std::int32_t* output, std::int32_t*, std::uint32_t frame_count) {
  auto& playback = *static_cast<audio_playback_t*>(device.user_data());
  const int channels = device.channels();
  playback.framesync->capture_audio(playback.frame, device.sample_rate(), channels, static_cast<int>(frame_count));
  const std::size_t values = static_cast<std::size_t>(channels) * frame_count;
  if (!FitsPeriod(playback.frame, channels, frame_count)) {
    // Another shape than asked: a silent period rather than a write past the device's buffer.
    std::memset(output, 0, values * sizeof(std::int32_t));
    playback.framesync->free_audio(playback.frame);
    return;
  }
  ndi::InterleavedAudio32s interleaved{device.sample_rate(), channels, static_cast<int>(frame_count), 0, output};
  ndi::audio_to_interleaved_32s(playback.frame, interleaved);
  // Released only after the conversion has read its samples; the early return above releases it
  // too, so each capture is paired with one free.
  playback.framesync->free_audio(playback.frame);
  for (std::size_t i = 0; i < values; ++i) output[i] = apply_gain(output[i], playback.gain_ratio);
}

bool process_input(const std::string& device_name, const std::string& sender_name, float gain_dB,
                   ndi::Library& library, Termination& termination, Logger& logger) {
  audio_cature_t capture(logger);
  auto context = audio::Context::Init();
  if (!context) {
    NDI_LOG(logger, LogLevel::ERROR, "Unable to initialize audio devices.");
    return false;
  }
  const std::vector<audio::DeviceInfo> devices =
      ListDevices(**context, audio::DeviceType::kCapture, logger, "Unable to enumerate audio devices.");
  const std::optional<std::size_t> chosen = choose_device(devices, device_name);
  capture.gain_ratio = static_cast<float>(dB_to_ratio(gain_dB));

  ndi::SenderSettings settings;
  settings.ndi_name = sender_name;
  capture.sender = library.send_create(settings);
  if (!capture.sender) {
    NDI_LOG(logger, LogLevel::ERROR, "Unable to create the NDI sender.");
    return true;
  }
  if (!chosen) return true;

  auto device = audio::Device::Init(
      **context, {audio::DeviceType::kCapture, devices[*chosen].id, input_data_callback, &capture});
  if (!device) return true;
  (void)(*device)->Start();
  termination.WaitForInputStop();
  device->reset();  // no callback, so no send, after this
  return true;
}

void input_data_callback(audio::Device& device, std::int32_t*, std::int32_t* input, std::uint32_t frame_count) {
  auto& capture = *static_cast<audio_cature_t*>(device.user_data());
  const int channels = device.channels();
  const std::size_t values = static_cast<std::size_t>(channels) * frame_count;
  for (std::size_t i = 0; i < values; ++i) input[i] = apply_gain(input[i], capture.gain_ratio);
  const ndi::InterleavedAudio32s interleaved{device.sample_rate(), channels, static_cast<int>(frame_count), 0, input};
  ndi::audio_from_interleaved_32s(interleaved, capture.frame);
  // The largest 64-bit value asks NDI to synthesise the timecode. It is set again for each period
  // because the frame is reused.
  capture.frame.timecode = std::numeric_limits<std::int64_t>::max();
  capture.frame.timestamp = 0;
  capture.sender->send_audio(capture.frame);
}

}  // namespace ndirelay
