#pragma once
// The route table: OSC address -> handler, filled once at start and read-only afterwards. A
// message's address pattern reaches every route it matches, one after another.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/message.h"

namespace oscbridge {

using Handler = std::function<void(const Message&)>;

class RouteTable {
 public:
  // Refuses, silently and keeping the earlier route, an address already registered and one that
  // holds a blank or one of * ? , [ ] { } #. True when registered.
  bool Register(std::string address, Handler handler);

  // Runs the handler of every route the message's address pattern matches; the number run.
  std::size_t Dispatch(const Message& message) const;

  std::vector<std::string> Addresses() const;  // in registration order
  std::size_t Size() const { return routes_.size(); }

 private:
  struct Route {
    std::string address;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::unordered_map<std::string, std::size_t> by_address_;
};

}  // namespace oscbridge
