#pragma once
// Free loopback ports for a program under test, and the wait until something listens on one.

#include <chrono>

namespace progtest {

// A TCP socket bound to a free loopback port. Kept open it holds the port (listening, it makes the
// port busy, so a program started on it fails to listen); closed, it hands the port to the program.
// The port lies below the kernel's ephemeral range, from which client connections take their local
// ports, so that none of them can take it before the program binds it.
class PortHolder {
 public:
  explicit PortHolder(bool listen_on_it = false);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  void Close();
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A free loopback port, already given up for the program.
int FreePort();

// True once something accepts TCP connections on 127.0.0.1:port, false after `timeout`. Polled with
// plain sockets: a gRPC channel that finds the port closed would wait out its reconnect back-off.
bool WaitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace progtest
