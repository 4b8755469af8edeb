#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <expected>
#include <string>

namespace pcmbridge {

// A failed ALSA step: the negative ALSA error, and whether the step is one the bridge cannot go on
// from (the caller ends the program; nothing here does).
struct AlsaError {
  int code = 0;
  bool fatal = false;
};

struct AlsaTimestamps {
  std::int64_t system = 0;   // ns
  std::int64_t audio = 0;    // ns
  std::int64_t trigger = 0;  // ns
  std::int32_t available = 0;
  std::int32_t delay = 0;
};

// One ALSA PCM device with up to two streams, playback and capture, interleaved signed 32-bit,
// non-blocking: the callers poll the frames-ready counts. Runtime calls allocate nothing.
class AlsaDevice {
 public:
  static constexpr int kMaxPlaybackReady = 4096;

  explicit AlsaDevice(std::string name);
  ~AlsaDevice() { close(); }
  AlsaDevice(const AlsaDevice&) = delete;
  AlsaDevice& operator=(const AlsaDevice&) = delete;

  void setSampleRate(unsigned int rate) { sampleRate_ = rate; }
  void setPeriodSize(snd_pcm_uframes_t frames) { periodSize_ = frames; }
  void setPeriods(snd_pcm_uframes_t periods) { periods_ = periods; }
  // Another format than S32_LE for the playback stream; unset, only S32_LE is accepted.
  void setSampleFormat(snd_pcm_format_t format) { format_ = format; }

  // A stream of 0 channels is not opened. Each stream gets min(asked, the device's maximum).
  std::expected<void, AlsaError> start(int playbackChannels, int captureChannels);
  void close();

  // Free frames, at most 4096; -1 right after an xrun was repaired; 0 on other errors.
  int getPlaybackFramesReady();
  // Frames available; 0 on errors (the stream repaired).
  int getCaptureFramesReady();
  // Frames written, or the negative ALSA error.
  long writeFrames(const void* samples, long frames);
  // Frames read; 0 when none were ready; -1 after an error (the stream repaired).
  long readFrames(void* samples, long frames);
  std::expected<AlsaTimestamps, AlsaError> getTimestamps(snd_pcm_stream_t stream);

  const std::string& name() const { return name_; }
  int captureChannels() const { return captureChannels_; }
  int playbackChannels() const { return playbackChannels_; }
  int bytesPerSample() const { return bytesPerSample_; }
  // Of the current configuration (playback's, else capture's); 0 when it cannot be read.
  unsigned int sampleRate() const;
  bool hasPlayback() const { return playback_ != nullptr; }
  bool hasCapture() const { return capture_ != nullptr; }
  int lastStatus() const { return lastStatus_; }

  // The bookkeeping of a device inside an AlsaDeviceSet.
  bool firstRead = true;
  bool primed = false;
  int captureOffset = 0;
  int playbackOffset = 0;

 private:
  std::expected<void, AlsaError> startPlayback(int channels);
  std::expected<void, AlsaError> startCapture(int channels, int& startResult);
  std::expected<void, AlsaError> setFormat(snd_pcm_t* handle, snd_pcm_hw_params_t* params);
  std::expected<void, AlsaError> setHwParams(snd_pcm_t* handle, snd_pcm_hw_params_t* params, unsigned int channels);
  std::expected<void, AlsaError> setSwParams(snd_pcm_t* handle);
  std::expected<bool, AlsaError> isHWTimeStampOn(snd_pcm_t* handle);
  std::expected<void, AlsaError> fail(int code, bool fatal);
  bool checkConfiguration(snd_pcm_hw_params_t* playback, snd_pcm_hw_params_t* capture);
  void computeBytesPerSample();
  void recoverCapture(int error);

  snd_pcm_t* playback_ = nullptr;
  snd_pcm_t* capture_ = nullptr;
  snd_pcm_hw_params_t* playbackHw_ = nullptr;
  snd_pcm_hw_params_t* captureHw_ = nullptr;
  int lastStatus_ = 0;
  std::string name_;
  unsigned int sampleRate_ = 48000;
  snd_pcm_format_t format_ = SND_PCM_FORMAT_UNKNOWN;
  snd_pcm_uframes_t periodSize_ = 96;
  snd_pcm_uframes_t periods_ = 4;
  int captureChannels_ = 0;
  int playbackChannels_ = 0;
  int bytesPerSample_ = 0;
};

}  // namespace pcmbridge
