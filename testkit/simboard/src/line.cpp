#include "line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "basekit/format.h"

namespace simboard::internal {
namespace {

struct Speed {
  int baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000}, {3000000, B3000000},
};

speed_t CodeOf(int baud) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return B115200;
}

}  // namespace

basekit::Result<PtyPair> PtyPair::Open(int baud) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::unexpected(basekit::PathError("open", "/dev/ptmx", errno));
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    return std::unexpected(basekit::PathError("unlock", "/dev/ptmx", errno));
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return std::unexpected(basekit::PathError("ptsname", "/dev/ptmx", errno));
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return std::unexpected(basekit::PathError("open", name, errno));
  }
  // Raw from the start: until the client sets the line up, the board's answers must not be echoed
  // back to it as requests.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, CodeOf(baud));
  ::cfsetospeed(&t, CodeOf(baud));
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return PtyPair(master, slave, name);
}

PtyPair::PtyPair(PtyPair&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      slave_path_(std::move(other.slave_path_)) {}

PtyPair::~PtyPair() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

int PtyPair::ClientBaud() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return 0;
  const speed_t code = ::cfgetospeed(&t);
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

std::chrono::nanoseconds ByteTime(int baud, int bits) {
  return std::chrono::nanoseconds(1'000'000'000LL * bits / baud);
}

void SleepUntilPrecisely(std::chrono::steady_clock::time_point when) {
  using namespace std::chrono;
  constexpr auto kSpin = microseconds(150);
  if (when - steady_clock::now() > kSpin) std::this_thread::sleep_until(when - kSpin);
  while (steady_clock::now() < when) std::this_thread::yield();
}

}  // namespace simboard::internal
