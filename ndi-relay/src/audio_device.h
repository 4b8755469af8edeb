#pragma once
// The streamer's audio devices, over ALSA: a context, the playback and capture device lists, and a
// device opened as signed 32-bit interleaved samples at its own channel count and rate, whose data
// callback runs on a thread of the device. The own format: the channel count the device offers, at
// most 8; the rate nearest 48000 Hz; periods of 10 ms.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/error.h"

namespace ndirelay::audio {

enum class DeviceType { kPlayback, kCapture };

struct DeviceInfo {
  std::string name;  // the ALSA name, as in "default" or "hw:CARD=x,DEV=0"
  std::string id;    // what opens it
  bool is_default = false;
  bool operator==(const DeviceInfo&) const = default;
};

class Device;

// Called once per period on the device's thread: a playback device's callback fills `output` with
// `frame_count` interleaved frames; a capture device's callback is handed `input`, its own to change.
using DataCallback = void (*)(Device& device, std::int32_t* output, std::int32_t* input, std::uint32_t frame_count);

class Context {
 public:
  // Reads the ALSA configuration. Error: "Cannot read the ALSA configuration: <reason>".
  static basekit::Result<std::unique_ptr<Context>> Init();
  ~Context() = default;

  // The devices of that direction in ALSA's order; the one named "default" is the default.
  basekit::Result<std::vector<DeviceInfo>> GetDevices(DeviceType type) const;

 private:
  Context() = default;
};

struct DeviceConfig {
  DeviceType type = DeviceType::kPlayback;
  std::string device_id;
  DataCallback data_callback = nullptr;
  void* user_data = nullptr;
};

class Device {
 public:
  static basekit::Result<std::unique_ptr<Device>> Init(const Context& context, const DeviceConfig& config);
  // Stops the thread and closes the device: no callback runs once it has returned.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Starts the device's thread and the stream.
  basekit::Result<> Start();

  int channels() const { return channels_; }
  int sample_rate() const { return sample_rate_; }
  std::uint32_t period_frames() const { return period_frames_; }
  void* user_data() const { return config_.user_data; }

 private:
  Device(const DeviceConfig& config, void* pcm) : config_(config), pcm_(pcm) {}
  void Run();
  // One period moved when the device has room or data for it; false when nothing could be done.
  bool Transfer();

  DeviceConfig config_;
  void* pcm_;  // snd_pcm_t
  int channels_ = 0;
  int sample_rate_ = 0;
  std::uint32_t period_frames_ = 0;
  std::vector<std::int32_t> period_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ndirelay::audio
