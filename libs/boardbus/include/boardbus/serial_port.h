#pragma once
// The serial line to the boards: raw 8-bit bytes, no or even parity, one stop bit, and reads that
// return within a read time-out of 100 ms, waiting in the kernel, possibly with nothing.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "basekit/error.h"

namespace wirebus {

enum class Parity { kNone, kEven };

struct SerialSettings {
  int baud = 115200;
  Parity parity = Parity::kNone;
};

inline constexpr std::chrono::milliseconds kReadTimeout{100};

// The line speeds the port takes: the termios code of a baud rate, and back (0 for an unknown code).
std::optional<speed_t> SpeedCode(int baud);
int BaudOf(speed_t code);

// The line settings the port is given. Raw: no echo, no canonical lines, no XON/XOFF (0x11 and 0x13
// occur in checksums and floats), no CR or LF mapping, no break or parity marks, receiver on,
// modem lines ignored; a read returns at once with what is there, or after the read time-out.
// A pseudo-terminal keeps the speed but forces 8 bits and no parity, so these settings are never
// read back to check them. Fails for a baud rate the line cannot take.
basekit::Result<termios> MakeTermios(const SerialSettings& settings);

class SerialPort {
 public:
  // Opens the named device (without making it the process's controlling terminal) and sets it up.
  static basekit::Result<SerialPort> Open(const std::string& name, const SerialSettings& settings);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Up to buffer.size() bytes; 0 after a read time-out with nothing to read.
  basekit::Result<std::size_t> Read(std::span<std::uint8_t> buffer);
  // The bytes written, all of them unless the line failed part way.
  basekit::Result<std::size_t> Write(std::span<const std::uint8_t> bytes);
  // Discards what is waiting in either direction.
  basekit::Result<void> Flush();
  basekit::Result<void> Close();

 private:
  explicit SerialPort(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  int fd_ = -1;
  std::string name_;
};

}  // namespace wirebus
