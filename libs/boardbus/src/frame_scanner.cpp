#include "boardbus/frame_scanner.h"

namespace wirebus {
namespace {

constexpr std::size_t kHeaderSize = 6;  // start, board id, address, two of length, command

}  // namespace

void FrameScanner::Feed(std::span<const std::uint8_t> bytes) {
  work_.insert(work_.end(), bytes.begin(), bytes.end());
  while (!work_.empty()) {
    const std::uint8_t byte = work_.front();
    work_.pop_front();
    Step(byte);
  }
}

void FrameScanner::Idle() {
  // The bytes of a dropped frame are scanned again and may leave another frame incomplete: nothing
  // more has come for it either.
  while (state_ != State::kWaitStart) {
    Drop(DroppedFrame::Why::kIncomplete);
    Feed({});
  }
}

void FrameScanner::Step(std::uint8_t byte) {
  switch (state_) {
    case State::kWaitStart:
      if (byte == kStartByte) {
        held_.push_back(byte);
        state_ = State::kHeader;
      }
      return;
    case State::kHeader:
      held_.push_back(byte);
      checksum_ ^= byte;
      if (held_.size() == kHeaderSize) {
        length_ = static_cast<std::size_t>(held_[3]) << 8 | held_[4];
        if (length_ < min_length_ || length_ > kMaxLengthField) return Drop(DroppedFrame::Why::kLength);
        // The command byte counts in the length: a frame without payload goes on to its checksum.
        state_ = length_ == 1 ? State::kChecksum : State::kPayload;
      }
      return;
    case State::kPayload:
      held_.push_back(byte);
      checksum_ ^= byte;
      if (held_.size() == length_ + kHeaderSize - 1) state_ = State::kChecksum;
      return;
    case State::kChecksum:
      if (byte != checksum_) return Drop(DroppedFrame::Why::kChecksum, byte);
      held_.push_back(byte);
      state_ = State::kEnd;
      return;
    case State::kEnd:
      if (byte != kEndByte) return Drop(DroppedFrame::Why::kNoEndByte, byte);
      held_.push_back(byte);
      Bytes frame = std::move(held_);
      Reset();
      on_frame_(std::move(frame));
      return;
  }
}

void FrameScanner::Drop(DroppedFrame::Why why, std::uint8_t received) {
  DroppedFrame dropped{why, std::move(held_), checksum_, received};
  // The byte that broke the frame is scanned again too: it may start the next one.
  if (why == DroppedFrame::Why::kChecksum || why == DroppedFrame::Why::kNoEndByte) work_.push_front(received);
  work_.insert(work_.begin(), dropped.held.begin() + 1, dropped.held.end());
  Reset();
  on_drop_(dropped);
}

void FrameScanner::Reset() {
  held_ = Bytes();
  held_.reserve(64);
  state_ = State::kWaitStart;
  length_ = 0;
  checksum_ = 0;
}

}  // namespace wirebus
