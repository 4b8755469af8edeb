/*
 * Keeps the routes in registration order and runs those that a message's address selects. A plain
 * address is looked up in the hash map, while one with wildcards is compiled and tried against
 * every route. Handlers run on the caller's thread, before Dispatch returns.
 */
#include "src/routes.h"

#include "src/pattern.h"

namespace oscbridge {

bool RouteTable::Register(std::string address, Handler handler) {
  if (address.find_first_of(" *?,[]{}#") != std::string::npos || by_address_.contains(address)) return false;
  // The map stores the index the route is about to get, so this must come before the push_back,
  // which also moves the address away.
  by_address_.emplace(address, routes_.size());
  routes_.push_back({std::move(address), std::move(handler)});
  return true;
}

std::size_t RouteTable::Dispatch(const Message& message) const {
  if (!HasWildcards(message.address)) {
    // Only the address spelled alike can match.
    const auto found = by_address_.find(message.address);
    if (found == by_address_.end()) return 0;
    routes_[found->second].handler(message);
    return 1;
  }
  const auto pattern = Pattern::Compile(message.address);
  if (!pattern) return 0;
  std::size_t ran = 0;
  for (const Route& route : routes_) {
    if (!pattern->Matches(route.address)) continue;
    route.handler(message);
    ++ran;
  }
  return ran;
}

std::vector<std::string> RouteTable::Addresses() const {
  std::vector<std::string> addresses;
  addresses.reserve(routes_.size());
  for (const Route& route : routes_) addresses.push_back(route.address);
  return addresses;
}

}  // namespace oscbridge
