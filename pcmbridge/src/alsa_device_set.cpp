/*
 * Joins several ALSA devices into one row of channels, with a ring of samples for each channel.
 * The constructor splits the device names, and startAll gives each device the next channels in
 * order and stores where they begin. writeAll then takes samples from the rings at those offsets
 * and interleaves them for each device, and readAll does the reverse. Both go through the same
 * buffer_, so they must not run at the same time, and both need startAll first because it sizes
 * that buffer.
 */
#include "src/alsa_device_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace pcmbridge {

// For one writing and one reading thread. Each loads its own index relaxed, since nobody else
// changes it. The release store of write_ comes after the sample is in place, so a reader that
// sees the new index also sees the sample.
bool ChannelRing::push(std::int32_t sample) {
  const std::size_t w = write_.load(std::memory_order_relaxed);
  const std::size_t next = (w + 1) % data_.size();
  // One slot stays empty to tell a full ring from an empty one, so 8 slots hold 7 samples. When
  // full, the new sample is refused and the stored ones are kept.
  if (next == read_.load(std::memory_order_acquire)) return false;
  data_[w] = sample;
  write_.store(next, std::memory_order_release);
  return true;
}

bool ChannelRing::pop(std::int32_t& sample) {
  const std::size_t r = read_.load(std::memory_order_relaxed);
  // On an empty ring sample is left untouched. writeDevice relies on this to repeat the last
  // value.
  if (r == write_.load(std::memory_order_acquire)) return false;
  sample = data_[r];
  read_.store((r + 1) % data_.size(), std::memory_order_release);
  return true;
}

std::size_t ChannelRing::count() const {
  const std::size_t w = write_.load(std::memory_order_acquire);
  const std::size_t r = read_.load(std::memory_order_acquire);
  // Adding the size first keeps the unsigned difference from wrapping: with 8 slots, w = 2 and r =
  // 6 this is (2 + 8 - 6) % 8 = 4.
  return (w + data_.size() - r) % data_.size();
}

AlsaDeviceSet::AlsaDeviceSet(const std::string& names) {
  // Runs to at == size() so that the last name, which has no semicolon after it, is taken too.
  // Empty parts are skipped: "a;;b;" gives two devices.
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t end = std::min(names.find(';', at), names.size());
    const std::string name = names.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    std::cout << "Binding " << name << std::endl;
    devices_.push_back(std::make_shared<AlsaDevice>(name));
  }
}

void AlsaDeviceSet::setSampleRate(unsigned int rate) {
  for (auto& d : devices_) d->setSampleRate(rate);
}
void AlsaDeviceSet::setPeriodSize(snd_pcm_uframes_t frames) {
  for (auto& d : devices_) d->setPeriodSize(frames);
}
void AlsaDeviceSet::setPeriods(snd_pcm_uframes_t periods) {
  for (auto& d : devices_) d->setPeriods(periods);
}

// Each device takes as many of the remaining channels as it can. If 8 playback channels are asked
// and the first device has 6, it gets offset 0 and the second gets the other 2 at offset 6. On an
// error the devices started earlier stay open until closeAll.
std::expected<void, AlsaError> AlsaDeviceSet::startAll(int playbackChannels, int captureChannels) {
  int playbackLeft = playbackChannels;
  int captureLeft = captureChannels;
  std::size_t widest = 0;
  for (auto& d : devices_) {
    // Once all channels are placed, the remaining devices are not opened.
    if (playbackLeft <= 0 && captureLeft <= 0) break;
    if (auto started = d->start(playbackLeft, captureLeft); !started) return started;
    d->playbackOffset = playbackChannels - playbackLeft;
    d->captureOffset = captureChannels - captureLeft;
    playbackLeft -= std::min(playbackLeft, d->playbackChannels());
    captureLeft -= std::min(captureLeft, d->captureChannels());
    widest = std::max<std::size_t>(widest, std::max(d->playbackChannels(), d->captureChannels()));
  }
  // Sized for the widest device and the largest transfer, so that reading and writing need no
  // allocation later.
  buffer_.assign(widest * kMaxTransfer, 0);
  lastSample_.assign(static_cast<std::size_t>(std::max(totalPlaybackChannels(), 0)), 0);
  return {};
}

void AlsaDeviceSet::closeAll() {
  for (auto& d : devices_) d->close();
  devices_.clear();
}

int AlsaDeviceSet::totalPlaybackChannels() const {
  int total = 0;
  for (const auto& d : devices_) total += d->playbackChannels();
  return total;
}

int AlsaDeviceSet::totalCaptureChannels() const {
  int total = 0;
  for (const auto& d : devices_) total += d->captureChannels();
  return total;
}

// A difference is only reported. The result is the rate of the last device, or 0 when there are
// none.
unsigned int AlsaDeviceSet::commonSampleRate() const {
  unsigned int previous = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const unsigned int rate = devices_[i]->sampleRate();
    if (i > 0 && rate != previous)
      std::cerr << "Error, sample rate [" << rate << "] is different from other's sample rate [" << previous << "]"
                << std::endl;
    previous = rate;
  }
  return previous;
}

int AlsaDeviceSet::commonBytesPerSample() const {
  int previous = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const int bytes = devices_[i]->bytesPerSample();
    if (i > 0 && bytes != previous)
      std::cerr << "Error, bytes per sample [" << bytes << "] is different from other's [" << previous << "]"
                << std::endl;
    previous = bytes;
  }
  return previous;
}

long AlsaDeviceSet::writeAll(std::vector<ChannelRing>& rings) {
  long total = 0;
  // A negative result counts as 0, so an error on one device does not reduce the frames counted
  // for the others.
  for (auto& d : devices_)
    if (d->hasPlayback()) total += std::max(writeDevice(*d, rings, lastSample_), 0L);
  return total;
}

long AlsaDeviceSet::readAll(std::vector<ChannelRing>& rings) {
  long total = 0;
  for (auto& d : devices_)
    if (d->hasCapture()) total += std::max(readDevice(*d, rings), 0L);
  return total;
}

// Silence until the device's first ring holds half the buffer, so that playback starts with a
// reserve; then one sample of each ring per frame, an empty ring repeating its last.
long AlsaDeviceSet::writeDevice(AlsaDevice& device, std::vector<ChannelRing>& rings, std::vector<std::int32_t>& last) {
  const long frames = std::min<long>(device.getPlaybackFramesReady(), kMaxTransfer);
  if (frames <= 0) return 0;
  const int channels = device.playbackChannels();
  const int offset = device.playbackOffset;
  // All channels of the device must have a ring: offset 6 with 2 channels needs 8 rings. Otherwise
  // nothing is written to this device.
  if (offset + channels > static_cast<int>(rings.size())) return 0;
  // Only the device's first ring is looked at, and nothing here clears primed again, so a ring
  // that runs empty later repeats its last sample instead of going back to silence.
  if (!device.primed && rings[offset].count() >= kPrimeSamples) device.primed = true;
  const int bytes = device.bytesPerSample();
  auto* out16 = reinterpret_cast<std::int16_t*>(buffer_.data());
  for (long f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      std::int32_t v = 0;
      if (device.primed) {
        std::int32_t& held = last[offset + c];
        rings[offset + c].pop(held);
        v = held;
      }
      // Samples are interleaved by frame: with 2 channels, frame 3 of channel 1 is at 3 * 2 + 1 =
      // 7.
      const long at = f * channels + c;
      if (bytes == 2) {
        out16[at] = static_cast<std::int16_t>(v / 32768);
      } else if (bytes == 4) {
        buffer_[at] = v;
      } else {
        std::cerr << "ALSA bytes per sample not yet supported." << std::endl;
      }
    }
  }
  return device.writeFrames(buffer_.data(), frames);
}

// The first read of a device drops one frame; then what is ready goes into the rings.
long AlsaDeviceSet::readDevice(AlsaDevice& device, std::vector<ChannelRing>& rings) {
  const int channels = device.captureChannels();
  const int offset = device.captureOffset;
  if (offset + channels > static_cast<int>(rings.size())) return 0;
  if (device.firstRead) {
    device.firstRead = false;
    device.readFrames(buffer_.data(), 1);
  }
  // Asked after the dropped frame was read, so that frame is no longer in the count.
  const long frames = std::min<long>(device.getCaptureFramesReady(), kMaxTransfer);
  if (frames <= 0) return 0;
  const long read = device.readFrames(buffer_.data(), frames);
  const auto* in16 = reinterpret_cast<const std::int16_t*>(buffer_.data());
  const bool narrow = device.bytesPerSample() == 2;
  // Goes up to the frames really read, not those asked for. An error of -1 skips the loop and is
  // turned into 0 by readAll.
  for (long f = 0; f < read; ++f)
    for (int c = 0; c < channels; ++c) {
      const long at = f * channels + c;
      rings[offset + c].push(narrow ? std::int32_t{in16[at]} << 15 : buffer_[at]);
    }
  return read;
}

}  // namespace pcmbridge
