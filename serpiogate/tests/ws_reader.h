#pragma once
// A websocket client on a plain socket, for benchmarks that hold many connections at once: the
// handshake, then the text messages the server sends (its frames are not masked); pings and the
// like are passed over. It sends nothing after the handshake.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace serpiogate::testing {

class WsClient {
 public:
  // From `source` (a 127.x.y.z address): the gateway's rate limit counts each address apart.
  bool Connect(int port, const std::string& path, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
      if (!Fill()) return false;
    }
    const bool switched = buffer_.starts_with("HTTP/1.1 101");
    buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
    return switched;
  }

  // The next text message; false once the connection ends.
  bool Next(std::string& message) {
    for (;;) {
      if (buffer_.size() >= 2) {
        const auto opcode = static_cast<unsigned char>(buffer_[0]) & 0x0f;
        std::uint64_t length = static_cast<unsigned char>(buffer_[1]) & 0x7f;
        std::size_t header = 2;
        if (length == 126 && buffer_.size() >= 4) {
          length = (static_cast<unsigned char>(buffer_[2]) << 8) | static_cast<unsigned char>(buffer_[3]);
          header = 4;
        } else if (length == 126 || length == 127) {
          if (length == 127) return false;  // no reading is that long
          if (!Fill()) return false;
          continue;
        }
        if (buffer_.size() >= header + length) {
          std::string payload = buffer_.substr(header, length);
          buffer_.erase(0, header + length);
          if (opcode == 0x8) return false;  // close
          if (opcode == 0x1) {
            message = std::move(payload);
            return true;
          }
          continue;  // pings and the like
        }
      }
      if (!Fill()) return false;
    }
  }

  void Close() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  ~WsClient() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  bool Fill() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace serpiogate::testing
