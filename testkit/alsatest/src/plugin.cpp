// The clocked ALSA test device: an external PCM plugin whose position runs on the monotonic clock
// at 48 kHz (or the configured rate) off by a given ppm. Capture delivers a per-channel ramp of the
// frame number; playback is recorded to a file. Faults on request: an xrun or a suspend at a
// given frame, and a clock that stops at a given frame (so that every read after it finds nothing,
// EAGAIN). Parameters (ALSA configuration of the pcm):
//   max_channels N  formats "S32_LE S16_LE"  ppm E  record "/path"  xrun_at F  suspend_at F  stall_at F

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct TestDevice {
  snd_pcm_ioplug_t io{};
  unsigned int maxChannels = 8;
  double ppm = 0;
  std::string record;
  long long xrunAt = -1;
  long long suspendAt = -1;
  long long stallAt = -1;
  int recordFd = -1;
  bool started = false;
  std::int64_t startNs = 0;
  std::uint64_t transferred = 0;  // frames the application moved since the last prepare
  std::uint64_t captureBase = 0;  // frame number of the first capture frame since the last prepare
};

std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

TestDevice* device(snd_pcm_ioplug_t* io) { return static_cast<TestDevice*>(io->private_data); }

// Frames the device has played or captured since its start.
std::uint64_t elapsedFrames(const TestDevice& d) {
  if (!d.started) return 0;
  const double frames = (monotonicNs() - d.startNs) * 1e-9 * d.io.rate * (1 + d.ppm * 1e-6);
  const std::uint64_t elapsed = frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
  return d.stallAt >= 0 ? std::min(elapsed, static_cast<std::uint64_t>(d.stallAt)) : elapsed;
}

// The capture ramp: the frame number below 2^20 with the channel above it, exact through a float.
std::int32_t captureSample(unsigned int channel, std::uint64_t frame) {
  return static_cast<std::int32_t>((frame & 0xFFFFF) | (std::uint64_t{channel} << 20));
}

int start(snd_pcm_ioplug_t* io) {
  TestDevice& d = *device(io);
  d.started = true;
  d.startNs = monotonicNs();
  return 0;
}

int stop(snd_pcm_ioplug_t* io) {
  device(io)->started = false;
  return 0;
}

int prepare(snd_pcm_ioplug_t* io) {
  TestDevice& d = *device(io);
  d.captureBase += d.started ? elapsedFrames(d) : d.transferred;
  d.started = false;
  d.transferred = 0;
  return 0;
}

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
  TestDevice& d = *device(io);
  const std::uint64_t hw = elapsedFrames(d);
  if (d.xrunAt >= 0 && hw >= static_cast<std::uint64_t>(d.xrunAt)) {
    d.xrunAt = -1;
    return -EPIPE;
  }
  if (d.suspendAt >= 0 && hw >= static_cast<std::uint64_t>(d.suspendAt)) {
    d.suspendAt = -1;
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
  }
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    if (hw > d.transferred) return -EPIPE;  // played past what was written: underrun
  } else if (hw > d.transferred + io->buffer_size) {
    return -EPIPE;  // captured past a full buffer: overrun
  }
  return static_cast<snd_pcm_sframes_t>(hw % io->buffer_size);
}

snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
  TestDevice& d = *device(io);
  const int bytes = snd_pcm_format_physical_width(io->format) / 8;
  for (snd_pcm_uframes_t f = 0; f < size; ++f) {
    unsigned char frame[256 * 4];
    for (unsigned int c = 0; c < io->channels; ++c) {
      const auto& a = areas[c];
      auto* sample = static_cast<unsigned char*>(a.addr) + (a.first + (offset + f) * a.step) / 8;
      if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        std::memcpy(frame + c * bytes, sample, bytes);
      } else {
        const std::int32_t v = captureSample(c, d.captureBase + d.transferred + f);
        if (bytes == 4) {
          std::memcpy(sample, &v, 4);
        } else {
          const auto v16 = static_cast<std::int16_t>(v);
          std::memcpy(sample, &v16, 2);
        }
      }
    }
    if (io->stream == SND_PCM_STREAM_PLAYBACK && d.recordFd >= 0 &&
        write(d.recordFd, frame, io->channels * bytes) < 0) {
      return -EIO;
    }
  }
  d.transferred += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

// What the application asked for, one line per configuration, beside the record.
int hwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
  TestDevice& d = *device(io);
  if (d.record.empty()) return 0;
  const std::string path = d.record + ".config";
  if (std::FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s channels=%u rate=%u format=%s period=%lu buffer=%lu\n",
                 io->stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture", io->channels, io->rate,
                 snd_pcm_format_name(io->format), io->period_size, io->buffer_size);
    std::fclose(f);
  }
  return 0;
}

// A suspended device comes back running on its clock.
int resume(snd_pcm_ioplug_t* io) {
  snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
  return 0;
}

int closeDevice(snd_pcm_ioplug_t* io) {
  TestDevice* d = device(io);
  if (d->recordFd >= 0) ::close(d->recordFd);
  if (d->io.poll_fd >= 0) ::close(d->io.poll_fd);
  delete d;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = start;
  c.stop = stop;
  c.pointer = pointer;
  c.transfer = transfer;
  c.close = closeDevice;
  c.hw_params = hwParams;
  c.prepare = prepare;
  c.resume = resume;
  return c;
}();

int parseFormats(const char* text, std::vector<unsigned int>& formats) {
  std::string list(text);
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find(' ', at), list.size());
    const std::string name = list.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    const snd_pcm_format_t format = snd_pcm_format_value(name.c_str());
    if (format == SND_PCM_FORMAT_UNKNOWN) return -EINVAL;
    formats.push_back(static_cast<unsigned int>(format));
  }
  return formats.empty() ? -EINVAL : 0;
}

int readParameters(snd_config_t* conf, TestDevice& d, std::vector<unsigned int>& formats) {
  const char* formatText = "S32_LE";
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key(id);
    if (key == "comment" || key == "type" || key == "hint") continue;
    long value = 0;
    double real = 0;
    const char* text = nullptr;
    if (key == "max_channels" && snd_config_get_integer(n, &value) == 0 && value > 0 && value <= 256) {
      d.maxChannels = static_cast<unsigned int>(value);
    } else if (key == "ppm" && snd_config_get_ireal(n, &real) == 0) {
      d.ppm = real;
    } else if (key == "formats" && snd_config_get_string(n, &text) == 0) {
      formatText = text;
    } else if (key == "record" && snd_config_get_string(n, &text) == 0) {
      d.record = text;
    } else if (key == "xrun_at" && snd_config_get_integer(n, &value) == 0) {
      d.xrunAt = value;
    } else if (key == "suspend_at" && snd_config_get_integer(n, &value) == 0) {
      d.suspendAt = value;
    } else if (key == "stall_at" && snd_config_get_integer(n, &value) == 0) {
      d.stallAt = value;
    } else {
      SNDERR("alsatest: bad or unknown parameter %s", id);
      return -EINVAL;
    }
  }
  return parseFormats(formatText, formats);
}

int setConstraints(TestDevice& d, const std::vector<unsigned int>& formats) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  snd_pcm_ioplug_t* io = &d.io;
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  if (err == 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, formats.size(), formats.data());
  if (err == 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, d.maxChannels);
  if (err == 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
  if (err == 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16, 1 << 20);
  if (err == 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  if (err == 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64, 1 << 24);
  return err;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(alsatest) {
  (void)root;
  auto* d = new (std::nothrow) TestDevice;
  if (d == nullptr) return -ENOMEM;
  std::vector<unsigned int> formats;
  if (int err = readParameters(conf, *d, formats); err < 0) {
    delete d;
    return err;
  }
  if (!d->record.empty() && stream == SND_PCM_STREAM_PLAYBACK) {
    d->recordFd = ::open(d->record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (d->recordFd < 0) {
      const int err = -errno;
      delete d;
      return err;
    }
  }
  d->io.version = SND_PCM_IOPLUG_VERSION;
  d->io.name = "Clocked test device";
  d->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  d->io.poll_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  d->io.poll_events = stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  d->io.mmap_rw = 0;
  d->io.callback = &kCallbacks;
  d->io.private_data = d;
  int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
  if (err < 0) {
    if (d->recordFd >= 0) ::close(d->recordFd);
    if (d->io.poll_fd >= 0) ::close(d->io.poll_fd);
    delete d;
    return err;
  }
  if ((err = setConstraints(*d, formats)) < 0) {
    snd_pcm_ioplug_delete(&d->io);
    return err;
  }
  *pcmp = d->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(alsatest);

}  // extern "C"
