#pragma once
// A small blocking HTTP/1.1 client on a plain socket, for tests and the benchmark: keep-alive,
// a chosen source address (each loopback address has a rate limit of its own), raw writes for
// requests a library would not send.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/error.h"

namespace serpiogate::testing {

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class HttpClient {
 public:
  // Connects to 127.0.0.1:port from `source` (any 127.x.y.z address).
  static basekit::Result<HttpClient> Connect(int port, const std::string& source = "127.0.0.1");
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  ~HttpClient();

  // Sends one request (Content-Length set from the body) and reads its answer.
  basekit::Result<HttpResponse> Request(std::string_view method, std::string_view target, std::string_view body = {},
                                        const std::vector<std::pair<std::string, std::string>>& headers = {});
  basekit::Result<void> SendRaw(std::string_view bytes);
  // Reads one answer; `head` for an answer to HEAD (no body follows).
  basekit::Result<HttpResponse> ReadResponse(bool head = false);
  // True when the server has closed the connection (reads the end of the stream).
  bool PeerClosed();

 private:
  explicit HttpClient(int fd) : fd_(fd) {}
  basekit::Result<std::string> ReadLine();
  basekit::Result<void> ReadExactly(std::size_t n, std::string& out);

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace serpiogate::testing
