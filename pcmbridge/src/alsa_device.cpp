/*
 * Opens, configures and runs the playback and capture streams of one ALSA device. start brings up
 * playback first and capture second; each goes through hardware parameters, software parameters
 * and prepare, in that order, and the results are read back from the device. After that the
 * callers poll the frames-ready counts and move samples with writeFrames and readFrames. A setup
 * step that fails goes through fail, which closes both streams, so a device is not left half open.
 * Errors while running are returned or repaired in place and leave the handles open.
 */
#include "src/alsa_device.h"

#include <errno.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pcmbridge {
namespace {

// Each message is written and flushed at once, so that the lines of the tasks never mix.
[[gnu::format(printf, 2, 3)]] void say(std::FILE* stream, const char* format, ...) {
  // The attribute on the declaration lets the compiler check literal formats against their
  // arguments. The fatal helpers further down pass a format on as a variable, so each text given
  // to them must contain exactly one %s.
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

}  // namespace

AlsaDevice::AlsaDevice(std::string name) : name_(std::move(name)) {}

// Closes everything before it builds the error, including a stream that had started well. The
// handles and parameter containers of the caller are gone afterwards, so callers return its result
// at once and do not touch them again.
std::expected<void, AlsaError> AlsaDevice::fail(int code, bool fatal) {
  close();
  return std::unexpected(AlsaError{code, fatal});
}

// Handles are set to null after closing, so a second call, such as the destructor's after fail,
// does nothing. Channel counts and sample format keep their values; hasPlayback and hasCapture
// tell whether a stream is open.
void AlsaDevice::close() {
  if (playbackHw_ != nullptr) snd_pcm_hw_params_free(playbackHw_);
  if (captureHw_ != nullptr) snd_pcm_hw_params_free(captureHw_);
  playbackHw_ = captureHw_ = nullptr;
  if (playback_ != nullptr) snd_pcm_close(playback_);
  if (capture_ != nullptr) snd_pcm_close(capture_);
  playback_ = capture_ = nullptr;
}

// Settings such as rate and period must be made before this call, as they are read while the
// streams are configured. The streams must be closed at this point, because the handles are
// overwritten.
std::expected<void, AlsaError> AlsaDevice::start(int playbackChannels, int captureChannels) {
  if (playbackChannels != 0) {
    if (auto started = startPlayback(playbackChannels); !started) return started;
  }
  // The result of starting capture is kept apart from the setup errors. It is returned only at the
  // end, after the channel counts and the sample width have been stored.
  int startResult = 0;
  if (captureChannels != 0) {
    if (auto started = startCapture(captureChannels, startResult); !started) return started;
  }
  if (startResult < 0) say(stderr, "error starting record device ");

  snd_pcm_hw_params_t* playback = nullptr;
  snd_pcm_hw_params_t* capture = nullptr;
  // These containers live on the stack of this function, which is why they are allocated here and
  // only filled by checkConfiguration.
  snd_pcm_hw_params_alloca(&playback);
  snd_pcm_hw_params_alloca(&capture);
  if (!checkConfiguration(playback, capture)) {
    computeBytesPerSample();
    if (startResult < 0) return fail(startResult, false);
    return {};
  }
  // The counts are read back from the installed configuration and may be lower than asked.
  // AlsaDeviceSet uses them to decide how many channels are left for the next device.
  unsigned int channels = 0;
  if (playback_ != nullptr && snd_pcm_hw_params_get_channels(playback, &channels) == 0)
    playbackChannels_ = static_cast<int>(channels);
  if (capture_ != nullptr && snd_pcm_hw_params_get_channels(capture, &channels) == 0)
    captureChannels_ = static_cast<int>(channels);
  computeBytesPerSample();
  if (startResult < 0) return fail(startResult, false);
  return {};
}

std::expected<void, AlsaError> AlsaDevice::startPlayback(int channels) {
  if (int err = snd_pcm_hw_params_malloc(&playbackHw_); err < 0) {
    // Reset to null so that close, called by fail, does not free a container that was never
    // allocated.
    playbackHw_ = nullptr;
    return fail(err, false);
  }
  // Non-blocking, so a read or write returns at once instead of waiting for the device. Automatic
  // resampling is turned off, so the rate that is set is one the device itself offers and not one
  // made by conversion.
  if (int err = snd_pcm_open(&playback_, name_.c_str(), SND_PCM_STREAM_PLAYBACK,
                             SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_RESAMPLE);
      err < 0) {
    playback_ = nullptr;
    say(stderr, "Alsa playback open %s error: %s\n", name_.c_str(), snd_strerror(err));
    return fail(err, false);
  }
  // Fills the container with every configuration the device can do. The later set calls narrow it
  // down, so this has to come first.
  if (int err = snd_pcm_hw_params_any(playback_, playbackHw_); err < 0) return fail(err, false);
  unsigned int maximum = 0;
  if (int err = snd_pcm_hw_params_get_channels_max(playbackHw_, &maximum); err < 0) {
    say(stderr, "cannot get playback max channel count (%s)\n", snd_strerror(err));
    return fail(err, true);
  }
  // Asking for more channels than the device has is no error: 8 asked of a device with 2 gives 2.
  const unsigned int use = std::min(static_cast<unsigned int>(channels), maximum);
  if (auto set = setHwParams(playback_, playbackHw_, use); !set) return set;
  if (auto set = setSwParams(playback_); !set) return set;
  auto wallclock = isHWTimeStampOn(playback_);
  // This tests whether the query worked, while *wallclock is its answer. isHWTimeStampOn closes
  // nothing itself, so the error is passed through fail here. The answer affects only the message.
  if (!wallclock) return fail(wallclock.error().code, true);
  say(stdout, *wallclock ? "Play back sound device relies on audio wallclock timestamps\n"
                         : "Play back sound device relies on audio sample counter timestamps\n");
  if (int err = snd_pcm_prepare(playback_); err < 0) {
    say(stderr, "cannot prepare playback audio interface for use (%s)\n", snd_strerror(err));
    return fail(err, false);
  }
  return {};
}

// Same steps as startPlayback, but the stream is also started, since nothing would arrive from a
// stream that is only prepared. A failed start is handed back in startResult and the function
// still succeeds; start deals with it.
std::expected<void, AlsaError> AlsaDevice::startCapture(int channels, int& startResult) {
  if (int err = snd_pcm_hw_params_malloc(&captureHw_); err < 0) {
    captureHw_ = nullptr;
    say(stderr, "ERROR on snd_pcm_hw_params_malloc %s \n", snd_strerror(err));
    return fail(err, false);
  }
  if (int err = snd_pcm_open(&capture_, name_.c_str(), SND_PCM_STREAM_CAPTURE,
                             SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_RESAMPLE);
      err < 0) {
    capture_ = nullptr;
    say(stderr, "Alsa capture open error: %s\n", snd_strerror(err));
    return fail(err, false);
  }
  if (int err = snd_pcm_hw_params_any(capture_, captureHw_); err < 0) return fail(err, false);
  unsigned int maximum = 0;
  if (int err = snd_pcm_hw_params_get_channels_max(captureHw_, &maximum); err < 0) {
    say(stderr, "cannot get capture max channel count (%s)\n", snd_strerror(err));
    return fail(err, true);
  }
  // setHwParams sets access and format again. The difference is in the error: a device that
  // refuses them here gives one that is not fatal, while a refusal there is fatal.
  if (int err = snd_pcm_hw_params_set_access(capture_, captureHw_, SND_PCM_ACCESS_RW_INTERLEAVED); err < 0) {
    say(stderr, "ERROR on snd_pcm_hw_params_set_access(SND_PCM_ACCESS_RW_INTERLEAVED) %s \n", snd_strerror(err));
    return fail(err, false);
  }
  if (int err = snd_pcm_hw_params_set_format(capture_, captureHw_, SND_PCM_FORMAT_S32_LE); err < 0) {
    say(stderr, "ERROR on snd_pcm_hw_params_set_format(SND_PCM_FORMAT_S32_LE) %s \n", snd_strerror(err));
    return fail(err, false);
  }
  const unsigned int use = std::min(static_cast<unsigned int>(channels), maximum);
  if (auto set = setHwParams(capture_, captureHw_, use); !set) return set;
  if (auto set = setSwParams(capture_); !set) return set;
  auto wallclock = isHWTimeStampOn(capture_);
  if (!wallclock) return fail(wallclock.error().code, true);
  say(stdout, *wallclock ? "Capture sound device relies on audio wallclock timestamps\n"
                         : "Capture sound device relies on audio sample counter timestamps\n");
  if (int err = snd_pcm_prepare(capture_); err < 0) {
    say(stderr, "cannot prepare capture audio interface for use (%s)\n", snd_strerror(err));
    return fail(err, false);
  }
  startResult = snd_pcm_start(capture_);
  return {};
}

// Only S32_LE: the samples on every path are 32-bit, and a device that took them as another width
// would play full-scale noise.
std::expected<void, AlsaError> AlsaDevice::setFormat(snd_pcm_t* handle, snd_pcm_hw_params_t* params) {
  // With no format chosen, the first stream that accepts S32_LE stores it in format_, and the
  // second stream must then take the same one. This keeps one sample width for the whole device.
  if (format_ == SND_PCM_FORMAT_UNKNOWN) {
    if (snd_pcm_hw_params_set_format(handle, params, SND_PCM_FORMAT_S32_LE) < 0) {
      say(stderr, "Unable to find suitable format\n");
      return fail(-EINVAL, true);
    }
    format_ = SND_PCM_FORMAT_S32_LE;
    return {};
  }
  if (int err = snd_pcm_hw_params_set_format(handle, params, format_); err < 0) {
    say(stderr, "cannot set common sample format %s (%s)\n", snd_pcm_format_name(format_), snd_strerror(err));
    return fail(err, true);
  }
  return {};
}

// Narrows the container step by step, installs it, then prints what the device settled on. The
// container must already be filled by snd_pcm_hw_params_any. Any failure here is fatal and has
// closed the device by the time it is returned.
std::expected<void, AlsaError> AlsaDevice::setHwParams(snd_pcm_t* handle, snd_pcm_hw_params_t* params,
                                                       unsigned int channels) {
  auto fatal = [this](const char* format, int err) {
    say(stderr, format, snd_strerror(err));
    return fail(err, true);
  };
  if (int err = snd_pcm_hw_params_set_access(handle, params, SND_PCM_ACCESS_RW_INTERLEAVED); err < 0)
    return fatal("cannot set access type (%s)\n", err);
  if (auto set = setFormat(handle, params); !set) return set;
  // The near variants write the value they found back through the pointer, so local copies are
  // passed and the requested settings stay untouched. The device may pick another rate without an
  // error; sampleRate() reports the one in use.
  unsigned int rate = sampleRate_;
  if (int err = snd_pcm_hw_params_set_rate_near(handle, params, &rate, nullptr); err < 0)
    return fatal("cannot set sample rate (%s)\n", err);
  if (int err = snd_pcm_hw_params_set_channels(handle, params, channels); err < 0)
    return fatal("cannot set channel count (%s)\n", err);
  // The buffer is counted in frames, not bytes. With the defaults it is 96 * 4 = 384 frames, or 8
  // ms at 48000 Hz, in periods of 2 ms.
  snd_pcm_uframes_t buffer = periodSize_ * periods_;
  if (int err = snd_pcm_hw_params_set_buffer_size_near(handle, params, &buffer); err < 0)
    return fatal("cannot set buf size (%s)\n", err);
  snd_pcm_uframes_t period = periodSize_;
  if (int err = snd_pcm_hw_params_set_period_size_near(handle, params, &period, nullptr); err < 0)
    return fatal("cannot set period size (%s)\n", err);
  if (int err = snd_pcm_hw_params(handle, params); err < 0) return fatal("cannot set parameters (%s)\n", err);

  // From here on the values come from the installed configuration, which can differ from the
  // requested sizes.
  snd_pcm_uframes_t frames = 0;
  int dir = 0;
  if (int err = snd_pcm_hw_params_get_buffer_size(params, &frames); err < 0)
    return fatal("cannot get buf size (%s)\n", err);
  say(stdout, "Actual buf size (%d)\n", static_cast<int>(frames));
  if (int err = snd_pcm_hw_params_get_period_size(params, &frames, &dir); err < 0)
    return fatal("cannot get period size (%s)\n", err);
  say(stdout, "Actual period size (%d)\n", static_cast<int>(frames));
  if (int err = snd_pcm_hw_params_get_period_size_max(params, &frames, &dir); err < 0)
    return fatal("cannot get period size max(%s)\n", err);
  say(stdout, "Actual period max size (%d)\n", static_cast<int>(frames));
  if (int err = snd_pcm_hw_params_get_period_size_min(params, &frames, &dir); err < 0)
    return fatal("cannot get period size min(%s)\n", err);
  say(stdout, "Actual period size min(%d)\n", static_cast<int>(frames));
  return {};
}

std::expected<void, AlsaError> AlsaDevice::setSwParams(snd_pcm_t* handle) {
  auto fatal = [this](const char* format, int err) {
    say(stderr, format, snd_strerror(err));
    return fail(err, true);
  };
  snd_pcm_sw_params_t* params = nullptr;
  snd_pcm_sw_params_alloca(&params);
  if (int err = snd_pcm_sw_params_current(handle, params); err < 0)
    return fatal("cannot initialize software parameters structure (%s)\n", err);
  if (int err = snd_pcm_sw_params_set_avail_min(handle, params, periodSize_); err < 0)
    return fatal("cannot set minimum available count (%s)\n", err);
  // With a threshold of 0 the first write starts playback, so no separate start call is needed,
  // neither at the beginning nor after a repaired underrun left the stream prepared.
  if (int err = snd_pcm_sw_params_set_start_threshold(handle, params, 0); err < 0)
    return fatal("cannot set start mode (%s)\n", err);
  // getTimestamps depends on these two settings. The monotonic clock does not jump when the system
  // time is set, but its values are no time of day.
  if (int err = snd_pcm_sw_params_set_tstamp_mode(handle, params, SND_PCM_TSTAMP_ENABLE); err < 0)
    return fatal("Unable to set tstamp mode : %s\n", err);
  if (int err = snd_pcm_sw_params_set_tstamp_type(handle, params, SND_PCM_TSTAMP_TYPE_MONOTONIC); err < 0)
    return fatal("Unable to set tstamp type : %s\n", err);
  lastStatus_ = snd_pcm_sw_params(handle, params);
  if (lastStatus_ < 0) return fatal("cannot set software parameters (%s)\n", lastStatus_);
  return {};
}

std::expected<bool, AlsaError> AlsaDevice::isHWTimeStampOn(snd_pcm_t* handle) {
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  if (int err = snd_pcm_hw_params_current(handle, params); err < 0) {
    say(stdout, "Unable to determine current hwparams_p: %s\n", snd_strerror(err));
    return std::unexpected(AlsaError{err, true});
  }
  return snd_pcm_hw_params_supports_audio_wallclock_ts(params) != 0;
}

bool AlsaDevice::checkConfiguration(snd_pcm_hw_params_t* playback, snd_pcm_hw_params_t* capture) {
  bool ok = true;
  for (auto [handle, params] : {std::pair{playback_, playback}, std::pair{capture_, capture}}) {
    // A stream that was not opened is skipped and its container is left unfilled, so start looks
    // at the handle before it reads channels from it.
    if (handle == nullptr) continue;
    const int err = snd_pcm_hw_params_current(handle, params);
    if (err < 0) say(stderr, "Broken configuration for stream: no configurations available: %s\n", snd_strerror(err));
    ok = err >= 0;
  }
  return ok;
}

// Follows format_ and not the streams. It yields 0 while no format is set or when the format is
// not one of these three.
void AlsaDevice::computeBytesPerSample() {
  switch (format_) {
    case SND_PCM_FORMAT_S32_LE: bytesPerSample_ = 4; break;
    case SND_PCM_FORMAT_S24_3LE: bytesPerSample_ = 3; break;
    case SND_PCM_FORMAT_S16_LE: bytesPerSample_ = 2; break;
    default: bytesPerSample_ = 0;
  }
}

// Asks the device on every call instead of returning the requested sampleRate_, so the result is
// the rate really in use.
unsigned int AlsaDevice::sampleRate() const {
  snd_pcm_t* handle = playback_ != nullptr ? playback_ : capture_;
  if (handle == nullptr) return 0;
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  if (snd_pcm_hw_params_current(handle, params) < 0) return 0;
  unsigned int rate = 0;
  int dir = 0;
  return snd_pcm_hw_params_get_rate(params, &rate, &dir) < 0 ? 0 : rate;
}

int AlsaDevice::getPlaybackFramesReady() {
  if (playback_ == nullptr) {
    say(stderr, "%s: Not playback device handle\n", "getPlaybackFramesReady");
    return 0;
  }
  const snd_pcm_sframes_t n = snd_pcm_avail_update(playback_);
  // The limit is applied in the wide type before the value is narrowed to int. 10000 free frames
  // are reported as 4096.
  if (n >= 0) return static_cast<int>(std::min<snd_pcm_sframes_t>(n, kMaxPlaybackReady));
  // An underrun is repaired here, on the next poll, and not in writeFrames. The -1 tells the
  // caller to skip this round; the stream is prepared again and the next write starts it.
  if (n == -EPIPE) {
    snd_pcm_recover(playback_, static_cast<int>(n), 0);
    return -1;
  }
  say(stderr, "unknown ALSA avail update return value (%d)\n", static_cast<int>(n));
  return 0;
}

int AlsaDevice::getCaptureFramesReady() {
  if (capture_ == nullptr) {
    say(stderr, "%s: Not capture device handle\n", "getCaptureFramesReady");
    return 0;
  }
  // Brings the position up to date with the hardware first, as snd_pcm_avail_update alone may work
  // from an older one.
  snd_pcm_hwsync(capture_);
  const snd_pcm_sframes_t n = snd_pcm_avail_update(capture_);
  if (n >= 0) return static_cast<int>(n);
  say(stdout, "error %d : %s \n", static_cast<int>(n), snd_strerror(static_cast<int>(n)));
  recoverCapture(static_cast<int>(n));
  return 0;
}

// A repaired capture stream is left prepared, where it reports nothing ready and so would never
// be read, and so never start, again: it is started at once.
void AlsaDevice::recoverCapture(int error) {
  snd_pcm_recover(capture_, error, 0);
  if (snd_pcm_state(capture_) == SND_PCM_STATE_PREPARED) snd_pcm_start(capture_);
}

long AlsaDevice::writeFrames(const void* samples, long frames) {
  if (playback_ == nullptr) {
    say(stderr, "%s: Not playback device handle\n", "writeFrames");
    return 0;
  }
  // The count is in frames, so the buffer must hold frames * playbackChannels() samples. The
  // device may take fewer frames than offered, and the return value says how many.
  const snd_pcm_sframes_t n = snd_pcm_writei(playback_, samples, static_cast<snd_pcm_uframes_t>(frames));
  if (n < 0) say(stderr, "write failed (%s)\n", snd_strerror(static_cast<int>(n)));
  return n;
}

long AlsaDevice::readFrames(void* samples, long frames) {
  if (capture_ == nullptr) {
    say(stderr, "%s: Not capture device handle\n", "readFrames");
    return 0;
  }
  const snd_pcm_sframes_t n = snd_pcm_readi(capture_, samples, static_cast<snd_pcm_uframes_t>(frames));
  if (n >= 0) return n;
  // Nothing ready is the normal case on a non-blocking stream, so it is neither reported nor
  // repaired.
  if (n == -EAGAIN) return 0;
  if (n == -EBADFD) {
    say(stderr, "%s: PCM not in correct state\n", "readFrames");
  } else if (n == -EPIPE) {
    say(stderr, "%s: PCM overrun\n", "readFrames");
  } else if (n == -ESTRPIPE) {
    say(stderr, "%s: PCM suspend\n", "readFrames");
  } else {
    char text[128];
    // ALSA errors are negative errno values, so the sign is turned for strerror_r. The returned
    // pointer is printed, not text, because the GNU form may return a string of its own and leave
    // the buffer unused.
    say(stderr, "Unknown error %s \n", strerror_r(static_cast<int>(-n), text, sizeof text));
  }
  recoverCapture(static_cast<int>(n));
  return -1;
}

std::expected<AlsaTimestamps, AlsaError> AlsaDevice::getTimestamps(snd_pcm_stream_t stream) {
  snd_pcm_t* handle = stream == SND_PCM_STREAM_CAPTURE ? capture_ : playback_;
  // A stream that is not open gives an error that is not fatal, unlike a failed status query
  // below.
  if (handle == nullptr) return std::unexpected(AlsaError{-EBADFD, false});
  snd_pcm_status_t* status = nullptr;
  snd_pcm_status_alloca(&status);
  // One status call is a snapshot, so the three times, the available frames and the delay all
  // belong to the same moment.
  lastStatus_ = snd_pcm_status(handle, status);
  if (lastStatus_ < 0) {
    say(stderr, "Stream status error: %s\n", snd_strerror(lastStatus_));
    return std::unexpected(AlsaError{lastStatus_, true});
  }
  // The seconds are widened to 64 bits before multiplying: 3 s and 5 ns become 3000000005, which
  // no longer fits in 32 bits.
  auto ns = [](const snd_htimestamp_t& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  snd_htimestamp_t t{};
  AlsaTimestamps record;
  snd_pcm_status_get_htstamp(status, &t);
  record.system = ns(t);
  snd_pcm_status_get_audio_htstamp(status, &t);
  record.audio = ns(t);
  snd_pcm_status_get_trigger_htstamp(status, &t);
  record.trigger = ns(t);
  record.available = static_cast<std::int32_t>(snd_pcm_status_get_avail(status));
  record.delay = static_cast<std::int32_t>(snd_pcm_status_get_delay(status));
  return record;
}

}  // namespace pcmbridge
