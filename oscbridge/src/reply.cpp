/*
 * Encodes a reply and sends it as a single IPv4 datagram, giving up without a word at the first
 * step that fails.
 */
#include "src/reply.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/codec.h"

namespace oscbridge {

void UdpReplier::Send(const Message& reply) {
  auto datagram = EncodeMessage(reply);
  if (!datagram) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port_));
  // Takes only dotted IPv4 text; a host name ends the send here.
  if (inet_pton(AF_INET, host_.c_str(), &to.sin_addr) != 1) return;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Without SO_BROADCAST the kernel refuses to send to a broadcast address.
  const int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  (void)sendto(fd, datagram->data(), datagram->size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
}

}  // namespace oscbridge
