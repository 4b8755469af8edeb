#pragma once
// One HTTPS GET with a client certificate held in memory, on libcurl. The server is always verified
// against the given trust anchors, with its host name; only https addresses are taken.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace cloudlink {

struct HttpsGetRequest {
  std::string url;
  std::string_view certificate_pem;  // the client's certificate
  std::string_view key_pem;          // and its private key; copied into the TLS library only
  std::string trust_anchors;         // a PEM file of the certificates the server must chain to
  std::chrono::milliseconds time_limit{5000};  // for the whole exchange, the body included
  std::size_t body_limit = 1 << 20;
};

struct HttpsGetFailure {
  enum class Stage {
    kCall,  // no answer: no route, name lookup, TLS refused, time-out before the status line
    kRead,  // the status came, the body could not be read whole
  };
  Stage stage;
  basekit::Error error;
};

// The body of the reply, whatever its status.
std::expected<std::string, HttpsGetFailure> HttpsGet(const HttpsGetRequest& request);

// The text with every byte but letters, digits and "-._~" percent-encoded, for one path segment.
std::string EscapePathSegment(std::string_view text);

}  // namespace cloudlink
