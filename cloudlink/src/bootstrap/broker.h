#pragma once
// The bootstrap's pure parts: the broker's address and the clean-up of the identity texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

// The system's ping, from the iputils package.
inline constexpr std::string_view kPingProgram = "/bin/ping";

struct Broker {
  std::string Address = {};
  std::int64_t Port = 0;
  std::string PingProgram = std::string(kPingProgram);

  // "address:port".
  std::string String() const;
  // Takes "address:port": exactly two parts, the port a decimal integer. On failure nothing changes:
  // "malformed broker address (required address:port)" or
  // "malformed broker address (port must be an integer)".
  basekit::Result<void> FromString(std::string_view text);
  // Two echo requests a second apart, five seconds at most. True when the output tells of no
  // unreachable destination; false when it does; the error when ping cannot run or fails.
  basekit::Result<bool> Ping(basekit::Logger& log) const;
};

// The identity texts as PEM parsers want them: every backslash followed by "n" becomes a line end,
// then every tab and every carriage return is removed.
std::string SanitizeKey(std::string_view key);

// The bootstrap address: the API's base and the endpoint, joined by "/".
std::string BootstrapUrl(std::string_view api_base_url, std::string_view endpoint);

}  // namespace cloudlink
