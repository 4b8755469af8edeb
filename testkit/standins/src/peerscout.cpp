/*
 * Reports a list of discovered devices and holds the discovery settings, both in one state under
 * mutex_. Remote calls can read the devices and read or write the settings, while Edit is the way
 * devices change from within the process. Each Edit sends the resulting list to open
 * subscriptions.
 */
#include "standins/peerscout.h"

#include "serve.h"

namespace standins {
namespace {

using namespace peerscout;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/peerscout.PeerscoutService/";

// Shared by the Discovered call, the stream open and Edit, so all three show devices in the same
// form and order.
DiscoveryResult List(const Peerscout::State& state) {
  DiscoveryResult result;
  for (const auto& device : state.devices) *result.add_devices() = device;
  return result;
}

}  // namespace

Peerscout::Peerscout(const std::string& address) : fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<EmptyMessage, DiscoveryResult>("Discovered", [](State& s, const EmptyMessage&) { return List(s); });
  serve.On<EmptyMessage, Settings>("GetSettings", [](State& s, const EmptyMessage&) {
    Settings settings;
    settings.set_running(s.running);
    settings.set_servicestring(s.service_string);
    settings.set_timeout(s.timeout);
    return settings;
  });
  serve.On<Settings, EmptyMessage>("SetSettings", [](State& s, const Settings& request) -> Answer<EmptyMessage> {
    const bool was_running = s.running;
    s.service_string = request.servicestring();
    s.timeout = request.timeout();
    s.running = request.running();
    if (!was_running) return Refuse("discovery routine is already in selected state");
    return EmptyMessage();
  });
  // The open is answered under the fake's lock, which Edit never holds with its own.
  fake_.OnOpen<EmptyMessage, DiscoveryResult>(
      std::string(kService) + "SubscribeDiscovered",
      [this](const EmptyMessage&) -> Answer<std::vector<DiscoveryResult>> {
        std::lock_guard lock(mutex_);
        // One message with the full list; with no devices it is still sent, but empty.
        return std::vector<DiscoveryResult>{List(state_)};
      });
}

Peerscout::State Peerscout::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Pushes after each edit without comparing, so an edit of the settings alone repeats the same
// list.
void Peerscout::Edit(const std::function<void(State&)>& change) {
  DiscoveryResult list;
  {
    std::lock_guard lock(mutex_);
    change(state_);
    // Copied while the lock is held, so the message matches this very edit and the push can run
    // after the lock is released.
    list = List(state_);
  }
  fake_.Push(std::string(kService) + "SubscribeDiscovered", list);
}

}  // namespace standins
