#include "src/audio_device.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ndirelay::audio {
namespace {

constexpr unsigned int kPreferredRate = 48000;
constexpr unsigned int kMostChannels = 8;
constexpr unsigned int kPeriodsPerSecond = 100;  // 10 ms periods
// Playback holds two periods ahead; capture may fall eight periods behind before it overruns, which
// adds no delay, since each period is read as soon as it is complete.
constexpr snd_pcm_uframes_t kPlaybackPeriods = 2;
constexpr snd_pcm_uframes_t kCapturePeriods = 8;

snd_pcm_t* Pcm(void* pcm) { return static_cast<snd_pcm_t*>(pcm); }

basekit::Error AlsaError(const std::string& what, const std::string& id, int err) {
  return basekit::Error(what + " " + id + ": " + snd_strerror(err));
}

std::string Hint(const void* hint, const char* field) {
  char* value = snd_device_name_get_hint(hint, field);
  if (value == nullptr) return {};
  std::string text(value);
  std::free(value);
  return text;
}

// The device's own format, as signed 32-bit interleaved samples with periods of 10 ms.
basekit::Result<> Configure(snd_pcm_t* pcm, DeviceType type, const std::string& id, unsigned int& channels,
                            unsigned int& rate, snd_pcm_uframes_t& period) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32);
  if (err >= 0) err = snd_pcm_hw_params_get_channels_max(hw, &channels);
  if (err >= 0) {
    channels = std::min(channels, kMostChannels);
    err = snd_pcm_hw_params_set_channels_near(pcm, hw, &channels);
  }
  rate = kPreferredRate;
  if (err >= 0) err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
  period = std::max(1u, rate / kPeriodsPerSecond);
  if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  snd_pcm_uframes_t buffer = period * (type == DeviceType::kPlayback ? kPlaybackPeriods : kCapturePeriods);
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  if (err < 0) return std::unexpected(AlsaError("Cannot configure", id, err));

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  err = snd_pcm_sw_params_current(pcm, sw);
  // Playback starts once its buffer is full; capture is started by the device's thread.
  if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, type == DeviceType::kPlayback ? buffer : buffer * 2);
  if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
  if (err < 0) return std::unexpected(AlsaError("Cannot configure", id, err));
  return {};
}

}  // namespace

basekit::Result<std::unique_ptr<Context>> Context::Init() {
  if (int err = snd_config_update(); err < 0)
    return basekit::Fail(std::string("Cannot read the ALSA configuration: ") + snd_strerror(err));
  return std::unique_ptr<Context>(new Context());
}

basekit::Result<std::vector<DeviceInfo>> Context::GetDevices(DeviceType type) const {
  void** hints = nullptr;
  if (int err = snd_device_name_hint(-1, "pcm", &hints); err < 0)
    return basekit::Fail(std::string("Cannot list the audio devices: ") + snd_strerror(err));
  const std::string unwanted = type == DeviceType::kPlayback ? "Input" : "Output";
  std::vector<DeviceInfo> devices;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string name = Hint(*hint, "NAME");
    if (name.empty() || name == "null" || Hint(*hint, "IOID") == unwanted) continue;
    devices.push_back({name, name, name == "default"});
  }
  snd_device_name_free_hint(hints);
  return devices;
}

basekit::Result<std::unique_ptr<Device>> Device::Init(const Context&, const DeviceConfig& config) {
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t stream = config.type == DeviceType::kPlayback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  if (int err = snd_pcm_open(&pcm, config.device_id.c_str(), stream, SND_PCM_NONBLOCK); err < 0)
    return std::unexpected(AlsaError("Cannot open", config.device_id, err));
  std::unique_ptr<Device> device(new Device(config, pcm));
  unsigned int channels = 0;
  unsigned int rate = 0;
  snd_pcm_uframes_t period = 0;
  if (auto configured = Configure(pcm, config.type, config.device_id, channels, rate, period); !configured)
    return std::unexpected(configured.error());
  device->channels_ = static_cast<int>(channels);
  device->sample_rate_ = static_cast<int>(rate);
  device->period_frames_ = static_cast<std::uint32_t>(period);
  device->period_.assign(static_cast<std::size_t>(channels) * period, 0);
  return device;
}

Device::~Device() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  snd_pcm_drop(Pcm(pcm_));
  snd_pcm_close(Pcm(pcm_));
}

basekit::Result<> Device::Start() {
  if (thread_.joinable()) return basekit::Fail("The device is already started");
  if (config_.type == DeviceType::kCapture) {
    if (int err = snd_pcm_start(Pcm(pcm_)); err < 0)
      return std::unexpected(AlsaError("Cannot start", config_.device_id, err));
  }
  thread_ = std::thread([this] { Run(); });
  return {};
}

void Device::Run() {
  const auto period_time = std::chrono::nanoseconds(1'000'000'000LL * period_frames_ / static_cast<unsigned>(sample_rate_));
  while (!stopping_.load()) {
    if (Transfer()) continue;
    // Not a period of room or data yet: wait for about the time it takes to become ready.
    const snd_pcm_sframes_t avail = std::max<snd_pcm_sframes_t>(0, snd_pcm_avail_update(Pcm(pcm_)));
    const auto missing = std::chrono::nanoseconds(
        1'000'000'000LL * std::max<snd_pcm_sframes_t>(0, period_frames_ - avail) / sample_rate_);
    std::this_thread::sleep_for(std::clamp<std::chrono::nanoseconds>(missing, std::chrono::milliseconds(1), period_time));
  }
}

bool Device::Transfer() {
  snd_pcm_t* pcm = Pcm(pcm_);
  snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
  if (avail >= 0 && avail < static_cast<snd_pcm_sframes_t>(period_frames_)) return false;
  snd_pcm_sframes_t moved = avail;
  if (avail >= 0) {
    if (config_.type == DeviceType::kPlayback) {
      config_.data_callback(*this, period_.data(), nullptr, period_frames_);
      moved = snd_pcm_writei(pcm, period_.data(), period_frames_);
    } else {
      moved = snd_pcm_readi(pcm, period_.data(), period_frames_);
      if (moved == static_cast<snd_pcm_sframes_t>(period_frames_))
        config_.data_callback(*this, nullptr, period_.data(), period_frames_);
    }
  }
  if (moved == -EAGAIN) return false;
  if (moved >= 0) return true;
  // An xrun or a suspend: prepare again (and restart a capture), or wait a period if that fails.
  if (snd_pcm_recover(pcm, static_cast<int>(moved), 1) < 0) return false;
  if (config_.type == DeviceType::kCapture) snd_pcm_start(pcm);
  return true;
}

}  // namespace ndirelay::audio
