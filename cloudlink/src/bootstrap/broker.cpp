#include "bootstrap/broker.h"

#include "basekit/format.h"
#include "basekit/text.h"

namespace cloudlink {

std::string Broker::String() const { return basekit::Format("%s:%d", Address, Port); }

basekit::Result<void> Broker::FromString(std::string_view text) {
  const auto parts = basekit::Split(text, ":");
  if (parts.size() != 2) return basekit::Fail("malformed broker address (required address:port)");
  auto port = basekit::ParseInt(parts[1]);
  if (!port) return basekit::Fail("malformed broker address (port must be an integer)");
  Address = parts[0];
  Port = *port;
  return {};
}

std::string SanitizeKey(std::string_view key) {
  std::string lines;
  lines.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\' && i + 1 < key.size() && key[i + 1] == 'n') {
      lines += '\n';
      ++i;
    } else {
      lines += key[i];
    }
  }
  std::string clean;
  clean.reserve(lines.size());
  for (char c : lines) {
    if (c != '\t' && c != '\r') clean += c;
  }
  return clean;
}

std::string BootstrapUrl(std::string_view api_base_url, std::string_view endpoint) {
  return basekit::Format("%s/%s", api_base_url, endpoint);
}

}  // namespace cloudlink
