#include "src/engine_client.h"

#include <errno.h>

#include <atomic>
#include <bit>
#include <cstring>

namespace pcmbridge {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the engine's live words are read whole in the host's order, which must be its little-endian one");

std::uint32_t loadLittle32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

int EngineClient::connect(const std::string& instance, std::uint8_t mode) {
  if (connected_) return EALREADY;
  mode_ = mode;
  if (const int error = main_.open(instance); error != 0) {
    disconnect();
    return error;
  }
  if (main_.size() < kHeaderSize) {
    disconnect();
    return EINVAL;
  }
  const unsigned char* base = main_.base();
  header_.flags = loadLittle32(base + kFlags);
  header_.transmitOffset = loadLittle32(base + kTransmitOffset);
  header_.receiveOffset = loadLittle32(base + kReceiveOffset);
  header_.syncOffset = loadLittle32(base + kSyncOffset);
  header_.ringLength = loadLittle32(base + kRingLength);
  header_.channelStride = loadLittle32(base + kChannelStride);
  header_.transmitChannels = loadLittle32(base + kTransmitChannels);
  header_.receiveChannels = loadLittle32(base + kReceiveChannels);
  header_.periodLength = loadLittle32(base + kPeriodLength);

  const bool separate = header_.flags & kSeparateBuffers;
  if (separate) {
    for (auto [region, suffix] : {std::pair{&transmitRegion_, "Tx"}, std::pair{&receiveRegion_, "Rx"}}) {
      if (const int error = region->open(instance + suffix); error != 0) {
        disconnect();
        return error;
      }
    }
  }
  if (const int error = checkHeader(); error != 0) {
    disconnect();
    return error;
  }

  if (header_.syncOffset != 0) {
    const unsigned char* record = base + header_.syncOffset;
    sync_.mode = static_cast<std::int32_t>(loadLittle32(record + 4));
    sync_.name.assign(reinterpret_cast<const char*>(record + 8));
    hasSync_ = true;
  }
  unsigned char* transmitBase = (separate ? transmitRegion_.base() : main_.base()) + header_.transmitOffset;
  unsigned char* receiveBase = (separate ? receiveRegion_.base() : main_.base()) + header_.receiveOffset;
  transmit_.resize(header_.transmitChannels);
  receive_.resize(header_.receiveChannels);
  for (std::uint32_t k = 0; k < header_.transmitChannels; ++k)
    transmit_[k] = reinterpret_cast<std::int32_t*>(transmitBase + std::size_t{k} * header_.channelStride);
  for (std::uint32_t k = 0; k < header_.receiveChannels; ++k)
    receive_[k] = reinterpret_cast<std::int32_t*>(receiveBase + std::size_t{k} * header_.channelStride);
  connected_ = true;
  return 0;
}

bool EngineClient::ringsFit(const ShmRegion& region, std::uint32_t offset, std::uint32_t channels) const {
  if (offset % 4 != 0) return false;
  if (channels == 0) return true;
  const std::uint64_t end = std::uint64_t{offset} + std::uint64_t{channels - 1} * header_.channelStride +
                            std::uint64_t{header_.ringLength} * 4;
  return end <= region.size();
}

// Refuses a header that would make the audio tasks read or write outside the mapped objects.
int EngineClient::checkHeader() const {
  const EngineHeader& h = header_;
  if (h.ringLength == 0 || h.periodLength == 0 || h.ringLength % h.periodLength != 0) return EINVAL;
  if (std::uint64_t{h.channelStride} != std::uint64_t{h.ringLength} * 4) return EINVAL;
  if (h.transmitChannels > kMaxChannels || h.receiveChannels > kMaxChannels) return EINVAL;
  const bool separate = h.flags & kSeparateBuffers;
  if (!ringsFit(separate ? transmitRegion_ : main_, h.transmitOffset, h.transmitChannels)) return EINVAL;
  if (!ringsFit(separate ? receiveRegion_ : main_, h.receiveOffset, h.receiveChannels)) return EINVAL;
  if (h.syncOffset != 0) {
    if (h.syncOffset % 4 != 0 || std::uint64_t{h.syncOffset} + 8 >= main_.size()) return EINVAL;
    const auto* name = main_.base() + h.syncOffset + 8;
    if (std::memchr(name, '\0', main_.size() - h.syncOffset - 8) == nullptr) return EINVAL;
  }
  return 0;
}

void EngineClient::disconnect() {
  main_.close();
  transmitRegion_.close();
  receiveRegion_.close();
  connected_ = false;
  hasSync_ = false;
  sync_ = {};
  header_ = {};
  transmit_.clear();
  receive_.clear();
}

std::uint32_t EngineClient::active() const {
  if (!connected_) return 0;
  return std::atomic_ref(*reinterpret_cast<std::uint32_t*>(main_.base() + kActive)).load(std::memory_order_relaxed);
}

std::uint64_t EngineClient::periodCounter() const {
  if (!connected_) return 0;
  return std::atomic_ref(*reinterpret_cast<std::uint64_t*>(main_.base() + kPeriodCounter))
      .load(std::memory_order_relaxed);
}

}  // namespace pcmbridge
