#include "boardbus/receiver.h"

#include <array>

#include "basekit/clock.h"

namespace wirebus {
namespace {

constexpr std::uint8_t kResetButtonCommand = 0xA8;
constexpr std::uint8_t kMachineReadyCommand = 0xAC;
constexpr std::uint8_t kPinStateCommand = 0xB5;

std::optional<Unsolicited> KindOf(std::span<const std::uint8_t> frame) {
  const std::uint8_t sender = frame[2];
  const std::uint8_t command = frame[5];
  if (sender == kDspSender) {
    if (command >= 0xA2 && command <= 0xA4) return Unsolicited::kMeters;
    if (command == kPinStateCommand) return Unsolicited::kPinState;
    return std::nullopt;
  }
  switch (command) {
    case kResetButtonCommand:
      return Unsolicited::kResetButton;
    case kMachineReadyCommand:
      return Unsolicited::kMachineReady;
    case kPinStateCommand:
      return Unsolicited::kPinState;
    default:
      return std::nullopt;
  }
}

std::uint8_t SenderOf(std::uint8_t address) { return address == kDspAddress ? kDspSender : kMicroSender; }

}  // namespace

SerialReceiver::SerialReceiver(SerialPort& port, basekit::Logger& log)
    : port_(port),
      log_(log),
      scanner_([this](Bytes frame) { Route(std::move(frame)); },
               [this](const DroppedFrame& dropped) { LogDropped(dropped); }) {
  // The line is cleared before the receiver counts as running: cleared later, it could discard a
  // request that a caller wrote as soon as the transport was open.
  if (auto flushed = port_.Flush(); !flushed) {
    log_.Error("error: cannot flush serial port (%+v)", flushed.error());
    log_.Warning("some data may be corrupted");
  }
  task_ = std::jthread([this](std::stop_token stop) { receiverRoutine(stop); });
}

SerialReceiver::~SerialReceiver() { SetStop(); }

void SerialReceiver::SetStop() {
  stop_.store(true);
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

std::shared_ptr<basekit::Channel<Bytes>> SerialReceiver::ExpectAnswer(std::uint8_t command, std::uint8_t address) {
  auto queue = std::make_shared<basekit::Channel<Bytes>>(1);
  std::lock_guard lock(expected_mutex_);
  if (ended_) {
    queue->Close();
  } else {
    expected_ = Expected{command, SenderOf(address), queue};
  }
  return queue;
}

void SerialReceiver::StopExpecting() {
  std::lock_guard lock(expected_mutex_);
  expected_.reset();
}

void SerialReceiver::receiverRoutine(std::stop_token stop) {
  basekit::RealClock clock;
  std::array<std::uint8_t, kMessageBufferSize> buffer{};
  while (!stop_.load() && !stop.stop_requested()) {
    auto got = port_.Read(buffer);
    if (!got) {
      log_.Error("error: cannot read from serial port (%+v)", got.error());
      // A device that has gone away fails every read at once: wait as a read would, not spin.
      clock.SleepFor(kReadTimeout, stop);
      continue;
    }
    if (*got == 0) {
      scanner_.Idle();
    } else {
      scanner_.Feed(std::span(buffer.data(), *got));
    }
  }
  relays_->CloseAll();
  {
    // A request still waiting learns at once that no answer can come.
    std::lock_guard lock(expected_mutex_);
    ended_ = true;
    if (expected_) expected_->queue->Close();
    expected_.reset();
  }
  log_.Debug("closing receiver routine ");
}

void SerialReceiver::Route(Bytes frame) {
  if (auto kind = KindOf(frame)) {
    if (!relays_->Offer(*kind, frame)) log_.Debug("dropping unsolicited message %+v : nobody listens", frame);
    return;
  }
  RouteAnswer(std::move(frame));
}

void SerialReceiver::RouteAnswer(Bytes frame) {
  std::lock_guard lock(expected_mutex_);
  const std::uint8_t sender = frame[2];
  const bool from_a_board = sender == kMicroSender || sender == kDspSender;
  if (expected_ && frame[5] == expected_->command && (sender == expected_->sender || !from_a_board)) {
    expected_->queue->TrySend(std::move(frame));
    expected_.reset();
    return;
  }
  // A late answer, after its request gave up, must not be taken as the answer to the next one.
  log_.Debug("dropping answer %+v : no request waits for it", frame);
}

void SerialReceiver::LogDropped(const DroppedFrame& dropped) {
  switch (dropped.why) {
    case DroppedFrame::Why::kChecksum:
      log_.Error("error: invalid checksum received ( calculated : %d , received : %d )", dropped.calculated,
                 dropped.received);
      log_.Warning("dropping message %+v", dropped.held);
      return;
    case DroppedFrame::Why::kLength:
      log_.Debug("dropping message %+v : invalid length", dropped.held);
      return;
    case DroppedFrame::Why::kNoEndByte:
      log_.Debug("dropping message %+v : no end byte", dropped.held);
      return;
    case DroppedFrame::Why::kIncomplete:
      log_.Debug("dropping message %+v : incomplete", dropped.held);
      return;
  }
}

}  // namespace wirebus
