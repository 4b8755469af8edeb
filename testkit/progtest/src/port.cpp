#include "progtest/port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace progtest {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

bool Bind(int fd, int port) {
  const sockaddr_in address = Loopback(port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The first port of the kernel's ephemeral range, from which connections take their local ports.
int EphemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  range >> low;
  return low;
}

// Binds `fd` to a free loopback port below the ephemeral range, tried in random order. Between its
// choice here and the program's own bind, such a port can then be taken only by another test's
// choice, never as the local port of some client's connection. Failing that, the kernel chooses.
bool BindFree(int fd) {
  const int high = EphemeralLow() - 1;
  const int low = std::max(1024, high - 12000);
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(low, std::max(low, high));
  for (int attempt = 0; high > low && attempt < 200; ++attempt) {
    if (Bind(fd, pick(random))) return true;
  }
  return Bind(fd, 0);
}

}  // namespace

PortHolder::PortHolder(bool listen_on_it) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (fd_ < 0 || !BindFree(fd_) || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      (listen_on_it && ::listen(fd_, 1) != 0)) {
    const std::string error = std::strerror(errno);
    Close();
    throw std::runtime_error("cannot hold a free loopback port: " + error);
  }
  port_ = ntohs(address.sin_port);
}

PortHolder::~PortHolder() { Close(); }

void PortHolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int FreePort() { return PortHolder().Port(); }

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (up) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace progtest
