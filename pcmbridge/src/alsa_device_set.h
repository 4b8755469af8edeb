#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/alsa_device.h"

namespace pcmbridge {

// One channel's samples between a device and its user: one writer, one reader, atomic indexes.
// One slot stays free, so a ring of size N holds N - 1 samples.
class ChannelRing {
 public:
  explicit ChannelRing(std::size_t size) : data_(size) {}
  ChannelRing(ChannelRing&& other) noexcept : data_(std::move(other.data_)) {}

  bool push(std::int32_t sample);
  bool pop(std::int32_t& sample);
  std::size_t count() const;

 private:
  std::vector<std::int32_t> data_;
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
};

// Several devices bound into one wider one: the channels of each device follow those of the
// devices before it.
class AlsaDeviceSet {
 public:
  static constexpr long kMaxTransfer = 32768;
  static constexpr std::size_t kPrimeSamples = 144;  // half of the bridge's 288-frame buffer

  // Names separated by ';'; prints "Binding <name>" for each.
  explicit AlsaDeviceSet(const std::string& names);

  void setSampleRate(unsigned int rate);
  void setPeriodSize(snd_pcm_uframes_t frames);
  void setPeriods(snd_pcm_uframes_t periods);

  // Starts the devices in order with the channels still wanted; the first error ends it.
  std::expected<void, AlsaError> startAll(int playbackChannels, int captureChannels);
  void closeAll();

  int totalPlaybackChannels() const;
  int totalCaptureChannels() const;
  // The last device's value, with a line on standard error for each device that differs.
  unsigned int commonSampleRate() const;
  int commonBytesPerSample() const;

  // Moves what each device is ready for between it and the rings (one per channel of the set);
  // the frames moved, summed over the devices.
  long writeAll(std::vector<ChannelRing>& rings);
  long readAll(std::vector<ChannelRing>& rings);

  std::vector<std::shared_ptr<AlsaDevice>>& devices() { return devices_; }

 private:
  long writeDevice(AlsaDevice& device, std::vector<ChannelRing>& rings, std::vector<std::int32_t>& last);
  long readDevice(AlsaDevice& device, std::vector<ChannelRing>& rings);

  std::vector<std::shared_ptr<AlsaDevice>> devices_;
  std::vector<std::int32_t> buffer_;      // one transfer, allocated by startAll
  std::vector<std::int32_t> lastSample_;  // per channel of the set: what an empty ring repeats
};

}  // namespace pcmbridge
