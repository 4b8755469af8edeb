#pragma once
// What every stand-in's handlers share.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "basekit/error.h"
#include "fakegrpc/fake_server.h"
#include "rpc/status.h"

namespace standins::internal {

// A refusal as the daemons beside the system answer one: code UNKNOWN with their text.
inline grpc::Status Refuse(std::string text) { return rpc::Unknown(basekit::Error(std::move(text))); }

// Answers the unary method `service` + `name` of `fake` with `handler` (a reply, or a status).
template <class Req, class Rep, class Handler>
void Serve(fakegrpc::FakeServer& fake, std::string_view service, std::string_view name, Handler handler) {
  fake.On<Req, Rep>(std::string(service) + std::string(name),
                    std::function<fakegrpc::Answer<Rep>(const Req&)>(std::move(handler)));
}

// Serves the unary methods of one service from one state under one lock:
//   internal::Handlers handlers(fake_, kService, mutex_, state_);
//   handlers.On<Req, Rep>("Method", [](State& state, const Req& request) -> Answer<Rep> {...});
template <class State>
class Handlers {
 public:
  Handlers(fakegrpc::FakeServer& fake, std::string_view service, std::mutex& mutex, State& state)
      : fake_(fake), service_(service), mutex_(mutex), state_(state) {}

  template <class Req, class Rep, class Handler>
  void On(std::string_view name, Handler handler) {
    Serve<Req, Rep>(fake_, service_, name,
                    [&mutex = mutex_, &state = state_, handler = std::move(handler)](const Req& request) {
                      std::lock_guard lock(mutex);
                      return fakegrpc::Answer<Rep>(handler(state, request));
                    });
  }

 private:
  fakegrpc::FakeServer& fake_;
  std::string_view service_;
  std::mutex& mutex_;
  State& state_;
};

}  // namespace standins::internal
