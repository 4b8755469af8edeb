#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/shm_region.h"

namespace pcmbridge {

// What the network audio engine publishes of an instance, read once at connect. The engine is
// another process: connect checks every field it builds a pointer from against the mapped objects.
struct EngineHeader {
  std::uint32_t flags = 0;
  std::uint32_t transmitOffset = 0;
  std::uint32_t receiveOffset = 0;
  std::uint32_t syncOffset = 0;
  std::uint32_t ringLength = 0;     // L, samples per channel
  std::uint32_t channelStride = 0;  // bytes, 4 x L
  std::uint32_t transmitChannels = 0;
  std::uint32_t receiveChannels = 0;
  std::uint32_t periodLength = 0;  // P, samples; L is a multiple of it
};

// The period semaphore of the instance, when it has one.
struct EngineSync {
  std::int32_t mode = 0;  // 1: a named semaphore is posted every period
  std::string name;
};

// The bridge's side of the engine's shared memory: the main object named after the instance, and
// with flags bit 0 the "Tx" and "Rx" objects that hold the channel rings.
class EngineClient {
 public:
  static constexpr std::uint32_t kSeparateBuffers = 1;
  static constexpr std::uint32_t kMaxChannels = 256;
  // Byte offsets in the main object.
  static constexpr std::size_t kActive = 0x00, kFlags = 0x0C, kTransmitOffset = 0x10, kReceiveOffset = 0x14,
                               kSyncOffset = 0x18, kRingLength = 0x28, kChannelStride = 0x2C,
                               kTransmitChannels = 0x30, kReceiveChannels = 0x34, kPeriodLength = 0x48,
                               kPeriodCounter = 0x50, kHeaderSize = 0x58;

  EngineClient() = default;
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;
  ~EngineClient() { disconnect(); }

  // 0, or an error number: EALREADY when connected, those of ShmRegion::open, EINVAL for a header
  // that does not fit the mapped objects. Any failure leaves every region closed.
  int connect(const std::string& instance, std::uint8_t mode = 0);
  void disconnect();
  bool connected() const { return connected_; }

  const EngineHeader& header() const { return header_; }
  // Null when the instance has no sync record.
  const EngineSync* syncRecord() const { return hasSync_ ? &sync_ : nullptr; }
  std::uint8_t mode() const { return mode_; }
  // The live words the engine writes while it runs, read whole.
  std::uint32_t active() const;
  std::uint64_t periodCounter() const;
  // Channel k's ring of L samples; null for a channel the instance does not have.
  std::int32_t* transmitChannel(std::uint32_t k) const { return k < transmit_.size() ? transmit_[k] : nullptr; }
  std::int32_t* receiveChannel(std::uint32_t k) const { return k < receive_.size() ? receive_[k] : nullptr; }

 private:
  int checkHeader() const;
  bool ringsFit(const ShmRegion& region, std::uint32_t offset, std::uint32_t channels) const;

  std::uint8_t mode_ = 0;
  bool connected_ = false;
  ShmRegion main_;
  ShmRegion transmitRegion_;
  ShmRegion receiveRegion_;
  EngineHeader header_;
  bool hasSync_ = false;
  EngineSync sync_;
  std::vector<std::int32_t*> transmit_;
  std::vector<std::int32_t*> receive_;
};

}  // namespace pcmbridge
