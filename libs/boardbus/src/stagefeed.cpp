#include "boardbus/stagefeed.h"

#include <array>

#include "basekit/clock.h"
#include "basekit/format.h"

namespace stagefeed {
namespace {

using namespace std::chrono_literals;

constexpr auto kByteWait = 500ms;
constexpr auto kWriteByteWait = 1s;

std::uint8_t Xor(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

Bytes Command(std::uint8_t code) { return {code, static_cast<std::uint8_t>(~code)}; }

}  // namespace

bool Receiver::OpenSerial() {
  auto port = wirebus::SerialPort::Open(PortName, {.baud = 115200, .parity = wirebus::Parity::kEven});
  if (!port) {
    log_.Error("error opening %s : %s ", PortName, port.error());
    return false;
  }
  port_.emplace(std::move(*port));
  std::this_thread::sleep_for(50ms);
  (void)port_->Flush();
  {
    std::lock_guard lock(mux_);
    Run_ = true;
    Stop_ = false;
  }
  task_ = std::jthread([this](std::stop_token stop) { SerialReceive(stop); });
  return true;
}

void Receiver::SetStop(bool stop) {
  std::lock_guard lock(mux_);
  Stop_ = stop;
}

bool Receiver::IsRunning() const {
  std::lock_guard lock(mux_);
  return Run_;
}

void Receiver::Close() {
  SetStop(true);
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

void Receiver::SerialReceive(std::stop_token stop) {
  basekit::RealClock clock;
  std::array<std::uint8_t, 100> buffer{};
  for (;;) {
    {
      std::lock_guard lock(mux_);
      if (Stop_ || stop.stop_requested()) break;
    }
    auto got = port_->Read(buffer);
    if (!got) {
      log_.Debug("%v", got.error());
      // A device that has gone away fails every read at once: wait as a read would.
      clock.SleepFor(wirebus::kReadTimeout, stop);
      continue;
    }
    for (std::size_t i = 0; i < *got; ++i) {
      if (!AnswerChan.Send(buffer[i], stop)) break;
    }
  }
  (void)port_->Close();
  std::lock_guard lock(mux_);
  Run_ = false;
}

void Receiver::Send(std::span<const std::uint8_t> bytes, std::string_view fatal) {
  auto written = port_ ? port_->Write(bytes) : basekit::Result<std::size_t>(basekit::Fail("port not open"));
  if (!written) log_.Fatal(fatal, written.error());
  if (*written != bytes.size()) log_.Fatal(fatal, basekit::Error("short write"));
}

std::optional<std::uint8_t> Receiver::Next(std::chrono::milliseconds wait) {
  auto byte = AnswerChan.ReceiveFor(wait);
  if (!byte) {
    log_.Error("Timeout");
    return std::nullopt;
  }
  return *byte;
}

std::optional<bool> Receiver::Acknowledged(std::chrono::milliseconds wait) {
  for (;;) {
    auto byte = Next(wait);
    if (!byte) return std::nullopt;
    if (*byte == ACK) return true;
    if (*byte == NACK) return false;
  }
}

void Receiver::SendAddress(std::uint32_t address, std::string_view fatal) {
  Bytes block = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                 static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
  block.push_back(Xor(block));
  Send(block, fatal);
}

bool Receiver::SendStartCmd() {
  Send(Bytes{0x7F}, "error sending data: %s");
  auto byte = AnswerChan.ReceiveFor(kByteWait);
  return byte && *byte == ACK;
}

std::pair<bool, Bytes> Receiver::SendGetCmd() {
  Send(Command(0x00), "error sending data: %s");
  Bytes collected;
  if (Acknowledged(kByteWait) != true) return {false, collected};
  auto count = Next(kByteWait);
  if (!count) return {false, collected};
  for (int i = 0; i <= *count; ++i) {
    auto byte = Next(kByteWait);
    if (!byte) return {false, collected};
    collected.push_back(*byte);
  }
  return {Acknowledged(kByteWait) == true, collected};
}

std::pair<bool, Bytes> Receiver::SendReadMemoryCmd(std::uint32_t address, std::uint8_t count) {
  Send(Command(0x11), "error sending data: %s");
  if (Acknowledged(kByteWait) != true) return {false, {}};
  SendAddress(address, "error sending data: %s");
  if (Acknowledged(kByteWait) != true) return {false, {}};
  log_.Debug("received ACK\n");
  Send(Bytes{count, static_cast<std::uint8_t>(~count)}, "error sending data: %s");
  if (Acknowledged(kByteWait) != true) return {false, {}};
  Bytes data;
  for (int i = 0; i <= count; ++i) {
    auto byte = Next(kByteWait);
    if (!byte) return {false, data};
    data.push_back(*byte);
  }
  return {true, data};
}

bool Receiver::SendWriteMemoryCmd(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > 256) return false;
  Send(Command(0x31), "error writing: %s");
  if (Acknowledged(kWriteByteWait) != true) return false;
  SendAddress(address, "error writing: %s");
  if (auto ack = Acknowledged(kWriteByteWait); ack != true) {
    if (ack == false) log_.Debug("received NACK\n");
    return false;
  }
  Bytes frame = {static_cast<std::uint8_t>(data.size() - 1)};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(Xor(frame));
  Send(frame, "error writing: %s");
  return Acknowledged(kWriteByteWait) == true;
}

bool Receiver::SendExtendedEraseCmd(std::uint16_t n, std::uint16_t first) {
  Send(Command(0x44), "error on exterase: %s");
  if (Acknowledged(kByteWait) != true) return false;
  Bytes step = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  if (n <= 0xFFEF) {
    for (std::uint32_t page = first; page <= static_cast<std::uint32_t>(first) + n; ++page) {
      step.push_back(static_cast<std::uint8_t>(page >> 8));
      step.push_back(static_cast<std::uint8_t>(page));
    }
  }
  step.push_back(Xor(step));
  Send(step, "error on exterase: %s");
  return Acknowledged(kByteWait) == true;
}

}  // namespace stagefeed
