/*
 * Decides whether Ethernet or Wi-Fi should come first and has connmanctl carry that out. The
 * decision only reads the service list and returns a pair of ids, so it can be made under the
 * cache's lock; the command, which waits for a process, takes only those ids and can run after the
 * lock is released.
 */
#include "src/connman/priority.h"

#include <algorithm>
#include <cctype>

#include "basekit/process.h"
#include "basekit/text.h"

namespace netkeeperd::connman {
namespace {

// The empty check is needed because all_of is true for an empty range. The parameter is unsigned
// char since isalnum is undefined for negative values. As "-" is refused, an id cannot be taken
// for a command option.
bool PlainId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ConnectionPriority(const ServiceList& services, basekit::Logger& log) {
  log.Debug("received notification, checking for ethernet auto IP");
  std::string ethernet_id;
  std::string wifi_id;
  bool ethernet = false;
  bool link_local = false;
  bool wifi_ready = false;
  for (const auto& record : services.Records()) {
    const auto& service = record.message;
    const std::string type = basekit::ToLower(service.type());
    if (type == "ethernet") {
      ethernet_id = service.id();
      ethernet = true;
      if (service.has_ipv4() && basekit::ToLower(service.ipv4().method()) == "auto" &&
          service.ipv4().address().starts_with("169.254")) {
        link_local = true;
        log.Debug("found auto IP configuration on ethernet %s", service.id());
      }
    } else if (type == "wifi" && basekit::ToLower(service.state()) == "ready") {
      wifi_id = service.id();
      wifi_ready = true;
      log.Debug("found wifi connected network %s", service.id());
    }
  }
  if (!wifi_ready || !ethernet) return std::nullopt;
  // The ids become arguments of a command: only plain ones are passed.
  if (!PlainId(ethernet_id) || !PlainId(wifi_id)) return std::nullopt;
  std::pair<std::string, std::string> ids = link_local ? std::pair{wifi_id, ethernet_id} : std::pair{ethernet_id, wifi_id};
  log.Info("setting connection priority for %s service > than %s service", ids.first, ids.second);
  return ids;
}

void ApplyConnectionPriority(const std::pair<std::string, std::string>& ids, const std::string& connmanctl,
                             basekit::Logger& log) {
  // Two failures are told apart: the run itself failing, and a finished run whose status is an
  // error. Both are only logged, so the caller cannot tell that the order is unchanged.
  auto done = basekit::Run({connmanctl, "move-before", ids.first, ids.second});
  if (!done) {
    log.Error("error setting prioriy on %s connection: %+v", ids.first, done.error());
  } else if (auto status = done->Status(); !status) {
    log.Error("error setting prioriy on %s connection: %+v", ids.first, status.error());
  }
}

}  // namespace netkeeperd::connman
