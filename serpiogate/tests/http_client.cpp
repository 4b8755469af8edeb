#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "basekit/format.h"
#include "basekit/text.h"

namespace serpiogate::testing {

// Names compare without regard to case and the first match wins. A missing header gives an empty
// string, the same as an empty value; HasHeader() tells the two apart.
std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (basekit::EqualFold(key, name)) return value;
  }
  return {};
}

bool HttpResponse::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (basekit::EqualFold(key, name)) return true;
  }
  return false;
}

// Binding to source before connecting sets the address the server sees, so a test can appear as
// several clients. The local port stays 0, which lets the system choose one.
basekit::Result<HttpClient> HttpClient::Connect(int port, const std::string& source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return basekit::Fail(basekit::ErrnoText(errno));
  // Takes over the descriptor at once, so each failing return below closes it.
  HttpClient client(fd);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    return basekit::Fail("bind " + source + ": " + basekit::ErrnoText(errno));
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    return basekit::Fail("connect: " + basekit::ErrnoText(errno));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A server that never answers fails the read instead of holding the test.
  const timeval patience{.tv_sec = 60, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  return client;
}

// Leaves -1 behind, so the moved-from client's destructor does not close the socket a second time.
HttpClient::HttpClient(HttpClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  // Without this check a self-move would close the client's own socket.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (fd_ >= 0) ::close(fd_);
}

basekit::Result<void> HttpClient::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return basekit::Fail("send: " + basekit::ErrnoText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

basekit::Result<HttpResponse> HttpClient::Request(std::string_view method, std::string_view target,
                                                  std::string_view body,
                                                  const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string request = basekit::Format("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n", method, target);
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // POST and PUT state a length of 0 even without a body, so the server knows that nothing
  // follows.
  if (!body.empty() || method == "POST" || method == "PUT") request += basekit::Format("Content-Length: %d\r\n", body.size());
  request += "\r\n";
  request += body;
  if (auto sent = SendRaw(request); !sent) return std::unexpected(sent.error());
  // An answer to HEAD may state a Content-Length yet carries no body; reading one would wait for
  // bytes that do not come.
  return ReadResponse(method == "HEAD");
}

basekit::Result<std::string> HttpClient::ReadLine() {
  for (;;) {
    // Looks in the buffer first, because one recv() can bring several lines and the start of the
    // body.
    if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return basekit::Fail(n == 0 ? "connection closed" : "recv: " + basekit::ErrnoText(errno));
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

basekit::Result<void> HttpClient::ReadExactly(std::size_t n, std::string& out) {
  while (buffer_.size() < n) {
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return basekit::Fail(got == 0 ? "connection closed" : "recv: " + basekit::ErrnoText(errno));
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  // Appends to out, so successive chunks build up one body. What lies beyond n stays buffered for
  // the next read.
  out.append(buffer_, 0, n);
  buffer_.erase(0, n);
  return {};
}

basekit::Result<HttpResponse> HttpClient::ReadResponse(bool head) {
  HttpResponse response;
  for (;;) {
    auto status_line = ReadLine();
    if (!status_line) return std::unexpected(status_line.error());
    // "HTTP/1.1 200 OK"
    if (status_line->size() < 12) return basekit::Fail("bad status line: " + *status_line);
    // "HTTP/1.1 " is 9 characters long and the code takes three more, hence the minimum of 12
    // above.
    response.status = std::atoi(status_line->c_str() + 9);
    // Drops the headers of an interim 100 answer when the loop comes round for the real one.
    response.headers.clear();
    for (;;) {
      auto line = ReadLine();
      if (!line) return std::unexpected(line.error());
      if (line->empty()) break;
      const auto colon = line->find(':');
      response.headers.emplace_back(line->substr(0, colon), std::string(basekit::Trim(line->substr(colon + 1))));
    }
    if (response.status != 100) break;  // 100 Continue comes before the real answer
  }
  if (head || response.status == 204 || response.status == 304) return response;
  if (basekit::EqualFold(response.Header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      auto size_line = ReadLine();
      if (!size_line) return std::unexpected(size_line.error());
      // Chunk sizes are hexadecimal: "1a" means 26 bytes. Parsing stops at the first other
      // character, so an extension after ";" is ignored.
      const std::size_t size = std::strtoul(size_line->c_str(), nullptr, 16);
      if (size == 0) {
        auto trailer = ReadLine();
        if (!trailer) return std::unexpected(trailer.error());
        break;
      }
      if (auto read = ReadExactly(size, response.body); !read) return std::unexpected(read.error());
      // Each chunk's data ends in a line break that is not part of the body; left in the buffer,
      // it would be read as the next size line.
      std::string crlf;
      if (auto read = ReadExactly(2, crlf); !read) return std::unexpected(read.error());
    }
  } else if (response.HasHeader("Content-Length")) {
    const std::size_t length = std::strtoull(response.Header("Content-Length").c_str(), nullptr, 10);
    if (auto read = ReadExactly(length, response.body); !read) return std::unexpected(read.error());
  } else {
    // Delimited by the end of the connection.
    for (;;) {
      char chunk[16384];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    // The buffer may already hold body bytes that arrived with the headers, so the rest was
    // appended to it. A moved-from string has an unspecified value, hence the clear().
    response.body = std::move(buffer_);
    buffer_.clear();
  }
  return response;
}

// Waits up to two seconds for the server to close. Unread bytes, buffered or on the socket, count
// as not closed, and MSG_PEEK leaves them there for a later read.
bool HttpClient::PeerClosed() {
  if (!buffer_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return false;
  char byte;
  return ::recv(fd_, &byte, 1, MSG_PEEK) == 0;
}

}  // namespace serpiogate::testing
