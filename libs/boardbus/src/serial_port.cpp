#include "boardbus/serial_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "basekit/format.h"

namespace wirebus {
namespace {

struct Speed {
  int baud;
  speed_t code;
};

constexpr Speed kSpeeds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
};

}  // namespace

std::optional<speed_t> SpeedCode(int baud) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return std::nullopt;
}

int BaudOf(speed_t code) {
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

namespace {

basekit::Error SystemError(std::string_view op, const std::string& name) {
  return basekit::PathError(op, name, errno);
}

bool SameButParity(const termios& held, const termios& wanted) {
  const tcflag_t parity = PARENB | PARODD;
  return (held.c_cflag & ~parity) == (wanted.c_cflag & ~parity) && (held.c_iflag & ~INPCK) == (wanted.c_iflag & ~INPCK) &&
         held.c_oflag == wanted.c_oflag && held.c_lflag == wanted.c_lflag && cfgetospeed(&held) == cfgetospeed(&wanted) &&
         held.c_cc[VMIN] == wanted.c_cc[VMIN] && held.c_cc[VTIME] == wanted.c_cc[VTIME];
}

}  // namespace

basekit::Result<termios> MakeTermios(const SerialSettings& settings) {
  const std::optional<speed_t> speed = SpeedCode(settings.baud);
  if (!speed) return basekit::Fail(basekit::Format("invalid baud rate %d", settings.baud));
  termios t{};
  cfmakeraw(&t);  // no echo, no lines, no signals, no CR/LF mapping, 8 bits, no parity
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
  t.c_iflag |= IGNBRK;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (settings.parity == Parity::kEven) {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = static_cast<cc_t>(kReadTimeout.count() / 100);  // tenths of a second
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  return t;
}

basekit::Result<SerialPort> SerialPort::Open(const std::string& name, const SerialSettings& settings) {
  auto line = MakeTermios(settings);
  if (!line) return std::unexpected(line.error());
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SystemError("open", name));
  SerialPort port(fd, name);
  if (::tcsetattr(fd, TCSANOW, &*line) != 0) {
    const basekit::Error error = SystemError("set up", name);
    // A line that cannot carry a parity bit (a pseudo-terminal) refuses it once it holds every other
    // setting already: it is then as set up as it can be.
    termios held{};
    if (settings.parity == Parity::kNone || ::tcgetattr(fd, &held) != 0 || !SameButParity(held, *line)) {
      return std::unexpected(error);
    }
  }
  return port;
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

SerialPort::~SerialPort() { (void)Close(); }

basekit::Result<std::size_t> SerialPort::Read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(SystemError("read", name_));
  }
}

basekit::Result<std::size_t> SerialPort::Write(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (written > 0) return written;
      return std::unexpected(SystemError("write", name_));
    }
    if (put == 0) break;
    written += static_cast<std::size_t>(put);
  }
  return written;
}

basekit::Result<void> SerialPort::Flush() {
  if (::tcflush(fd_, TCIOFLUSH) != 0) return std::unexpected(SystemError("flush", name_));
  return {};
}

basekit::Result<void> SerialPort::Close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(SystemError("close", name_));
  return {};
}

}  // namespace wirebus
