#pragma once
// The OSC input over UDP: one packet a datagram, decoded on the receiving task and queued for the
// dispatcher without waiting. A datagram that does not decode is dropped with a debug line.

#include <stop_token>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace oscbridge {

class Dispatcher;

class UdpServer {
 public:
  // Binds the address and port ("listen udp 0.0.0.0:10007: bind: address already in use").
  static basekit::Result<UdpServer> Listen(const std::string& address, int port);
  UdpServer(UdpServer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UdpServer& operator=(UdpServer&&) = delete;
  ~UdpServer();

  int Port() const;
  // Receives until stop is requested.
  void Serve(Dispatcher& dispatcher, basekit::Logger& log, std::stop_token stop = {});

 private:
  explicit UdpServer(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace oscbridge
