#pragma once
// The client of the microcontroller's system bootloader on its UART (115200 baud, 8 data bits, even
// parity): a receiver task that queues every byte read, and the commands Get, Read Memory, Write
// Memory and Extended Erase. Every awaited byte has a timer of its own: 500 ms, 1 s in Write Memory.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "basekit/channel.h"
#include "basekit/logger.h"
#include "boardbus/frame.h"
#include "boardbus/serial_port.h"

namespace stagefeed {

using wirebus::Bytes;

inline constexpr std::uint8_t ACK = 0x79;
inline constexpr std::uint8_t NACK = 0x1F;

class Receiver {
 public:
  Receiver(std::string port_name, basekit::Logger& log) : PortName(std::move(port_name)), log_(log) {}
  ~Receiver() { Close(); }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Opens the port (failure: "error opening <port> : <error> " logged, false), waits 50 ms and
  // starts the task that queues every byte read.
  bool OpenSerial();
  void SetStop(bool stop);
  bool IsRunning() const;
  // Stops the task and returns once it has ended and closed the port.
  void Close();

  bool SendStartCmd();
  std::pair<bool, Bytes> SendGetCmd();
  std::pair<bool, Bytes> SendReadMemoryCmd(std::uint32_t address, std::uint8_t count);
  bool SendWriteMemoryCmd(std::uint32_t address, std::span<const std::uint8_t> data);
  bool SendExtendedEraseCmd(std::uint16_t n, std::uint16_t first);
  // The protection commands are not used by the loaders: they do nothing.
  void SendWriteProtectCmd() {}
  void SendWriteUnProtectCmd() {}
  void SendReadProtectCmd() {}
  void SendReadUnProtectCmd() {}

  const std::string PortName;

 private:
  void SerialReceive(std::stop_token stop);
  // Writes or ends the process with `fatal` and the error: the loaders cannot go on without the port.
  void Send(std::span<const std::uint8_t> bytes, std::string_view fatal);
  // The next byte, within `wait`; nothing (after the error line "Timeout") when none comes.
  std::optional<std::uint8_t> Next(std::chrono::milliseconds wait);
  // Skips bytes until an ACK or a NACK: true for ACK, false for NACK, nothing on a time-out.
  std::optional<bool> Acknowledged(std::chrono::milliseconds wait);
  void SendAddress(std::uint32_t address, std::string_view fatal);

  basekit::Logger& log_;
  std::optional<wirebus::SerialPort> port_;
  basekit::Channel<std::uint8_t> AnswerChan{300};
  mutable std::mutex mux_;
  bool Stop_ = false;
  bool Run_ = false;
  std::jthread task_;
};

}  // namespace stagefeed
