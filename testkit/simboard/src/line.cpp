/*
 * Opens a pseudo-terminal that takes the place of a serial line and supplies the timing that makes
 * it run at a baud rate. A PtyPair owns both descriptors from the moment Open returns it until it
 * is destroyed; the two timing functions keep no state.
 */
#include "line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "basekit/format.h"
#include "boardbus/serial_port.h"

namespace simboard::internal {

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
  ::cfsetispeed(&t, wirebus::SpeedCode(baud).value_or(B115200));
  ::cfsetospeed(&t, wirebus::SpeedCode(baud).value_or(B115200));
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return PtyPair(master, slave, name);
}

// The -1 left behind marks the old object as owning nothing, so its destructor does not close
// descriptors that the new one uses.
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
  return wirebus::BaudOf(::cfgetospeed(&t));
}

std::chrono::nanoseconds ByteTime(int baud, int bits) {
  // Multiplied in 64 bits before the division, to lose less to rounding: ten bits at 115200 baud
  // give 86805 ns. The baud rate must not be 0.
  return std::chrono::nanoseconds(1'000'000'000LL * bits / baud);
}

void SleepUntilPrecisely(std::chrono::steady_clock::time_point when) {
  using namespace std::chrono;
  // A sleeping thread may wake late, so the last 150 microseconds are spent yielding.
  constexpr auto kSpin = microseconds(150);
  if (when - steady_clock::now() > kSpin) std::this_thread::sleep_until(when - kSpin);
  while (steady_clock::now() < when) std::this_thread::yield();
}

}  // namespace simboard::internal
