#pragma once
// The connection priority between Ethernet and Wi-Fi: Wi-Fi goes before an Ethernet link that only has
// a self-assigned (169.254) address, Ethernet before Wi-Fi otherwise, once a Wi-Fi network is ready.

#include <optional>
#include <string>
#include <utility>

#include "basekit/logger.h"
#include "src/connman/lists.h"

namespace netkeeperd::connman {

// The ids for "move-before <first> <second>", or none: no ready Wi-Fi, no Ethernet, or an id that is
// not made only of letters, digits and "_". Read under the cache's lock.
std::optional<std::pair<std::string, std::string>> ConnectionPriority(const ServiceList& services, basekit::Logger& log);

// Runs `connmanctl move-before first second` (argument vector, no shell) and waits for it; a failure
// is logged.
void ApplyConnectionPriority(const std::pair<std::string, std::string>& ids, const std::string& connmanctl,
                             basekit::Logger& log);

}  // namespace netkeeperd::connman
