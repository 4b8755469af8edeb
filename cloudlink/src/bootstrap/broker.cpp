#include "bootstrap/broker.h"

#include <chrono>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/process.h"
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

basekit::Result<bool> Broker::Ping(basekit::Logger& log) const {
  // Each option and its value form one argument, as ping has always been called here.
  auto ran = basekit::Run({PingProgram, Address, "-c 2", "-i 1", "-w 5"},
                          {.time_limit = std::chrono::seconds(10)});
  basekit::Result<void> status = ran ? ran->Status() : basekit::Fail(ran.error());
  if (!status) {
    log.Error("Cannot execute ping command : %+v", status.error());
    return basekit::Fail(status.error());
  }
  if (ran->out.find("Destination Host Unreachable") != std::string::npos) {
    log.Info("Destination %s is unreachable", Address);
    return false;
  }
  log.Info("Destination %s can be reached", Address);
  return true;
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
