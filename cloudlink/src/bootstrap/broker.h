#pragma once
// The bootstrap's pure parts: the broker's address and the clean-up of the identity texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace cloudlink {

struct Broker {
  std::string Address = {};
  std::int64_t Port = 0;

  // "address:port".
  std::string String() const;
  // Takes "address:port": exactly two parts, the port a decimal integer. On failure nothing changes:
  // "malformed broker address (required address:port)" or
  // "malformed broker address (port must be an integer)".
  basekit::Result<void> FromString(std::string_view text);
};

// The identity texts as PEM parsers want them: every backslash followed by "n" becomes a line end,
// then every tab and every carriage return is removed.
std::string SanitizeKey(std::string_view key);

// The bootstrap address: the API's base and the endpoint, joined by "/".
std::string BootstrapUrl(std::string_view api_base_url, std::string_view endpoint);

}  // namespace cloudlink
