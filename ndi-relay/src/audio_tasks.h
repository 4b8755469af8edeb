#pragma once
// The two audio tasks: the output task plays an NDI source on a playback device, the input task
// publishes a capture device as an NDI source. Both choose their device by one rule and scale the
// samples by one gain rule.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/audio_device.h"
#include "src/logger.h"
#include "src/ndi.h"
#include "src/shared_state.h"
#include "src/termination.h"

namespace ndirelay {

// A gain in dB as a linear amplitude ratio: 10^(dB / 20).
double dB_to_ratio(double dB);

// One sample scaled in single precision, truncated toward zero and saturated at the 32-bit limits.
std::int32_t apply_gain(std::int32_t sample, float ratio);

// The device called `name` ignoring case; else, when `name` starts with a number other than 0, the
// device at that 1-based position; else the first default device; else none. A position outside the
// list falls through to the default device.
std::optional<std::size_t> choose_device(const std::vector<audio::DeviceInfo>& devices, const std::string& name);

// The playback object: the device's user data for the whole output task.
struct audio_playback_t {
  explicit audio_playback_t(Logger& logger) : logger(logger) {}
  ~audio_playback_t();  // releases the frame synchroniser, then its receiver
  audio_playback_t(const audio_playback_t&) = delete;
  audio_playback_t& operator=(const audio_playback_t&) = delete;

  std::unique_ptr<ndi::Receiver> receiver;
  std::unique_ptr<ndi::FrameSync> framesync;
  float gain_ratio = 1.0f;
  Logger& logger;
  ndi::AudioFrame frame;  // the callback's, reused from period to period
};

// The capture object: the device's user data for the whole input task.
struct audio_cature_t {
  explicit audio_cature_t(Logger& logger) : logger(logger) {}
  ~audio_cature_t();  // releases the sender
  audio_cature_t(const audio_cature_t&) = delete;
  audio_cature_t& operator=(const audio_cature_t&) = delete;

  std::unique_ptr<ndi::Sender> sender;
  float gain_ratio = 1.0f;
  Logger& logger;
  ndi::AudioFrame frame;  // its data is the sample buffer, which grows only for a larger period
};

// The output task: plays `source_name` on the chosen playback device until the Disconnect flag
// rises, looking every 10 ms. False only when the audio devices cannot be used at all.
bool process_output(const std::string& device_name, const std::string& source_name, float gain_dB,
                    ndi::Library& library, SharedState& state, Logger& logger);
void output_data_callback(audio::Device& device, std::int32_t* output, std::int32_t* input, std::uint32_t frame_count);

// The input task: sends the chosen capture device's periods as `sender_name` until the input stop
// signal is raised. False only when the audio devices cannot be used at all.
bool process_input(const std::string& device_name, const std::string& sender_name, float gain_dB,
                   ndi::Library& library, Termination& termination, Logger& logger);
void input_data_callback(audio::Device& device, std::int32_t* output, std::int32_t* input, std::uint32_t frame_count);

}  // namespace ndirelay
