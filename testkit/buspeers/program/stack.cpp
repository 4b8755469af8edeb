/*
 * Starts the development peers one after another on a single private bus and describes them as
 * text lines. Start fills a Stack member by member, and an error return destroys the partly filled
 * one along with the peers already started. Members go in reverse order of declaration, so the bus
 * they talk over goes last.
 */
#include "stack.h"

#include "buspeers/namespaces.h"

namespace buspeers {
namespace {

// Differs from eth0, which connmand's default options already create as a veth in the same
// namespace; a second link of that name would be refused.
const char* const kAvahiInterface = "eth1";

std::vector<Announcement> SampleAmplifiers() {
  return {
      {.name = "amp-1", .host = "amp-1", .address = "10.250.0.11", .port = 4569,
       .txt = {R"({"model":"VT-8","osversion":"1.4.0","serial":"A00001","in":8,"out":8})"}},
      {.name = "amp-2", .host = "amp-2", .address = "10.250.0.12", .port = 4569, .txt = {"model=VT-4"}},
  };
}

}  // namespace

basekit::Result<std::unique_ptr<Stack>> Stack::Start() {
  // Has to come first: Connmand and AvahiPair refuse to start outside a network namespace made
  // this way.
  if (auto entered = EnterOwnNamespaces(); !entered) return std::unexpected(entered.error());
  auto stack = std::make_unique<Stack>();
  auto bus = PrivateBus::Start();
  if (!bus) return std::unexpected(bus.error());
  stack->bus_ = std::move(*bus);
  auto bluez = DbusMock::Bluez(*stack->bus_);
  if (!bluez) return std::unexpected(bluez.error());
  stack->bluez_ = std::move(*bluez);
  auto connmand = Connmand::Start(*stack->bus_, {.link_up = true});
  if (!connmand) return std::unexpected(connmand.error());
  stack->connmand_ = std::move(*connmand);
  auto systemd = DbusMock::Systemd(*stack->bus_);
  if (!systemd) return std::unexpected(systemd.error());
  stack->systemd_ = std::move(*systemd);
  auto avahi = AvahiPair::Start(*stack->bus_, {.device_interface = kAvahiInterface});
  if (!avahi) return std::unexpected(avahi.error());
  stack->avahi_ = std::move(*avahi);
  stack->amplifiers_ = SampleAmplifiers();
  for (const auto& amplifier : stack->amplifiers_) {
    if (auto published = stack->avahi_->Publish(amplifier); !published) return std::unexpected(published.error());
  }
  return stack;
}

std::vector<std::string> Stack::Lines() const {
  std::vector<std::string> lines = {
      "bus " + bus_->Address(),
      std::string("bluez org.bluez: adapter hci0, phone ") + kPhoneAddress,
      "connmand net.connman: Wired on eth0, cable in",
      "systemd org.freedesktop.systemd1: RestartUnit recorded",
  };
  std::string others;
  for (const auto& amplifier : amplifiers_) others += " " + amplifier.name + " " + amplifier.address;
  lines.push_back(std::string("avahi org.freedesktop.Avahi: on ") + kAvahiInterface + ", other amplifiers:" + others);
  return lines;
}

}  // namespace buspeers
