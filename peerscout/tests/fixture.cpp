#include "fixture.h"

namespace peerscout::testing_support {

using namespace std::chrono_literals;

std::vector<std::string> IpsOf(const DiscoveryResult& result) {
  std::vector<std::string> ips;
  for (const auto& device : result.devices()) ips.push_back(device.ip());
  return ips;
}

void DiscoveryFixture::StartPeers(buspeers::AvahiOptions options) {
  auto bus = buspeers::PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  bus_ = std::move(*bus);
  auto avahi = buspeers::AvahiPair::Start(*bus_, options);
  ASSERT_TRUE(avahi) << avahi.error().Text();
  avahi_ = std::move(*avahi);
}

void DiscoveryFixture::StartManager(int32_t timeout) {
  DiscoveryOptions options;
  options.start_delay = 0ms;
  options.initial.timeout = timeout;
  options.on_pass = [this](const std::vector<DiscoveredService>& pass) {
    std::vector<std::string> ips;
    for (const auto& device : pass) ips.push_back(device.ip());
    passes_.TrySend(std::move(ips));
  };
  const std::string address = bus_->Address();
  options.connect = [address]() -> basekit::Result<std::shared_ptr<dbuskit::Bus>> {
    auto bus = dbuskit::Bus::AtAddress(address);
    if (!bus) return std::unexpected(bus.error());
    return std::shared_ptr<dbuskit::Bus>(std::move(*bus));
  };
  manager_ = std::make_unique<DiscoveryManager>(
      [this](const DiscoveryResult& result) {
        // Called on the routine's task, before it clears Running at its end.
        if (forward_to_ != nullptr) forward_to_->Notify(result);
        DiscoveryManager* manager = manager_for_notify_.load();
        notified_.TrySend({IpsOf(result), manager == nullptr || manager->Settings().running});
      },
      log_, clock_, options);
  manager_for_notify_ = manager_.get();
}

void DiscoveryFixture::Publish(const std::string& host, const std::string& address, std::vector<std::string> txt,
                               const std::string& type, uint16_t port, const std::string& name) {
  auto published = avahi_->Publish(
      {.name = name.empty() ? host : name, .host = host, .address = address, .port = port, .txt = std::move(txt), .type = type});
  ASSERT_TRUE(published) << published.error().Text();
}

std::optional<Notified> DiscoveryFixture::Next() {
  auto next = notified_.ReceiveFor(60s);
  if (!next) return std::nullopt;
  return *next;
}

bool DiscoveryFixture::WaitForList(const std::vector<std::string>& ips) {
  for (;;) {
    auto next = Next();
    if (!next) return false;
    if (next->ips == ips) return true;
  }
}

}  // namespace peerscout::testing_support
