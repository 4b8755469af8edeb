/*
 * Owns one bound UDP socket and feeds what arrives on it to the dispatcher. Listen makes the
 * socket, and Serve then loops on the calling thread: wait, receive, decode, queue. The destructor
 * closes the socket, so Serve must have returned by then.
 */
#include "src/udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "src/codec.h"
#include "src/dispatcher.h"

namespace oscbridge {

basekit::Result<UdpServer> UdpServer::Listen(const std::string& address, int port) {
  const std::string where = basekit::Format("%s:%d", address, port);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return basekit::Fail("listen udp " + where + ": bad address");
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return basekit::Fail("listen udp " + where + ": socket: " + basekit::ErrnoText(errno));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    return basekit::Fail("listen udp " + where + ": bind: " + basekit::ErrnoText(error));
  }
  return UdpServer(fd);
}

UdpServer::~UdpServer() {
  // A moved-from server holds -1 and closes nothing, so the descriptor is closed once.
  if (fd_ >= 0) close(fd_);
}

// Asks the kernel, so after listening on port 0 it gives the port really chosen; 0 means the query
// failed.
int UdpServer::Port() const {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0) return 0;
  return ntohs(at.sin_port);
}

void UdpServer::Serve(Dispatcher& dispatcher, basekit::Logger& log, std::stop_token stop) {
  // The spare byte lets a datagram over the limit show up as kMaxDatagram + 1 bytes instead of
  // looking like one that just fits.
  std::vector<std::uint8_t> buffer(kMaxDatagram + 1);
  while (!stop.stop_requested()) {
    pollfd ready{fd_, POLLIN, 0};
    // Wakes now and then to see the stop request; a datagram wakes it at once.
    if (poll(&ready, 1, 500) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    // An empty datagram gives 0, not an error, and goes on to the decoder.
    if (got < 0) continue;
    auto messages = DecodePacket(std::span(buffer.data(), static_cast<std::size_t>(got)));
    if (!messages) {
      char host[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
      log.Debug("Dropping datagram from %s:%d : %+v", host, ntohs(from.sin_port), messages.error());
      continue;
    }
    dispatcher.Dispatch(std::move(*messages));
  }
}

}  // namespace oscbridge
