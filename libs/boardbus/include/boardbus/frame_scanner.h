#pragma once
// Finds whole frames in the byte stream of the serial line.
//
// A frame is dropped when its length field cannot be a reply (below 2: every reply has a payload;
// above 1016: it cannot fit the 1024-byte buffer), when its checksum is wrong, when the byte after
// the checksum is not the end byte, or when it stays incomplete for a whole read time-out. Scanning
// then resumes at the byte after the dropped frame's start byte, so that one stray start byte or one
// bad byte never swallows the good frames behind it.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>

#include "boardbus/frame.h"

namespace wirebus {

inline constexpr std::size_t kMessageBufferSize = 1024;
inline constexpr std::size_t kMinLengthField = 2;
inline constexpr std::size_t kMaxLengthField = kMessageBufferSize - 1 - kFrameOverhead;  // 1016

struct DroppedFrame {
  enum class Why { kLength, kChecksum, kNoEndByte, kIncomplete };
  Why why;
  Bytes held;                  // the frame's bytes so far, start byte first
  std::uint8_t calculated = 0;  // kChecksum: the XOR of the bytes held
  std::uint8_t received = 0;    // kChecksum: the checksum byte received
};

class FrameScanner {
 public:
  using FrameSink = std::function<void(Bytes frame)>;
  using DropSink = std::function<void(const DroppedFrame& dropped)>;

  // `min_length` is the smallest length field taken: replies have a payload (2); a board reading
  // requests takes empty ones too (1).
  FrameScanner(FrameSink on_frame, DropSink on_drop, std::size_t min_length = kMinLengthField)
      : on_frame_(std::move(on_frame)), on_drop_(std::move(on_drop)), min_length_(min_length) {}

  // Every byte read, in order. Each whole frame goes to the frame sink as a new byte string.
  void Feed(std::span<const std::uint8_t> bytes);
  // A read time-out passed with nothing read: an incomplete frame is dropped.
  void Idle();

  bool Holding() const { return !held_.empty(); }

 private:
  enum class State { kWaitStart, kHeader, kPayload, kChecksum, kEnd };

  void Step(std::uint8_t byte);
  void Drop(DroppedFrame::Why why, std::uint8_t received = 0);
  void Reset();

  FrameSink on_frame_;
  DropSink on_drop_;
  const std::size_t min_length_;
  std::deque<std::uint8_t> work_;  // bytes still to scan: those read, and those of a dropped frame
  Bytes held_;
  State state_ = State::kWaitStart;
  std::size_t length_ = 0;  // the frame's length field
  std::uint8_t checksum_ = 0;
};

}  // namespace wirebus
