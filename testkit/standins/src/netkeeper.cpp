/*
 * Plays a network manager in memory: it lists services and technologies, accepts changes to them
 * and streams the new lists to subscribers. Plain reads go through the handlers that share mutex_
 * and state_. Calls that may alter a list go through ServeChange into Change, as Edit does, which
 * compares both lists before and after and pushes those that differ. A stream open replies with
 * the current list, so a subscriber starts from the full picture and then receives whole lists,
 * not differences.
 */
#include "standins/netkeeper.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "basekit/format.h"
#include "basekit/text.h"
#include "serve.h"

namespace standins {
namespace {

using namespace netkeeper;
using Empty = google::protobuf::Empty;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kServices = "/netkeeper.ServiceManager/";
constexpr std::string_view kTechnologies = "/netkeeper.TechnologyManager/";
// The full method path serves as the key for both the open handler and the pushes, so both must
// use this same string.
const std::string kSubscribeServices = std::string(kServices) + "SubscribeServices";
const std::string kSubscribeTechnologies = std::string(kTechnologies) + "SubscribeTechnologies";

// Builds the one message used by the list call, the stream open and the comparison in Change, so
// whatever it carries decides when subscribers hear of a change.
Services ServiceList(const Netkeeper::State& state) {
  Services list;
  for (const auto& service : state.services) *list.add_services() = service;
  return list;
}

Technologies TechnologyList(const Netkeeper::State& state) {
  Technologies list;
  for (const auto& technology : state.technologies) *list.add_technologies() = technology;
  return list;
}

// The id is put together from the fixed adapter part, the hex argument and the security suffix:
// "486f6d65" gives wifi_020000000002_486f6d65_managed_psk. Handlers find services by this id, so
// two networks need different hex values. Favorite stays unset until Connect.
Service WifiNetwork(const std::string& name, const std::string& hex, std::uint32_t strength) {
  Service service;
  service.set_id("wifi_020000000002_" + hex + "_managed_psk");
  service.set_name(name);
  service.set_type("wifi");
  service.set_state("idle");
  service.add_security("psk");
  service.set_strength(strength);
  service.mutable_ethernet()->set_method("auto");
  service.mutable_ethernet()->set_interface("wlan0");
  service.mutable_ethernet()->set_address("02:00:00:00:00:02");
  service.mutable_ethernet()->set_mtu(1500);
  return service;
}

// Starting picture: a wired service that is online, two idle wireless networks, and a technology
// and a traffic counter for each adapter. The hardware addresses repeat across services,
// technologies and interfaces and have to be kept in step by hand.
Netkeeper::State Defaults() {
  Netkeeper::State state;
  Service& wired = state.services.emplace_back();
  wired.set_id("ethernet_020000000001_cable");
  wired.set_name("Wired");
  wired.set_type("ethernet");
  wired.set_state("online");
  wired.set_favorite(true);
  wired.set_auto_connect(true);
  wired.mutable_ethernet()->set_method("auto");
  wired.mutable_ethernet()->set_interface("eth0");
  wired.mutable_ethernet()->set_address("02:00:00:00:00:01");
  wired.mutable_ethernet()->set_mtu(1500);
  wired.mutable_ipv4()->set_method("dhcp");
  wired.mutable_ipv4()->set_address("192.168.1.60");
  wired.mutable_ipv4()->set_netmask("255.255.255.0");
  wired.mutable_ipv4()->set_gateway("192.168.1.1");
  wired.mutable_ipv4_configuration()->set_method("dhcp");
  wired.add_nameservers("192.168.1.1");
  // The wired reference is not used past this point, since growing the list may move its elements.
  state.services.push_back(WifiNetwork("Home", "486f6d65", 70));
  state.services.push_back(WifiNetwork("Office", "4f6666696365", 40));

  Technology& ethernet = state.technologies.emplace_back();
  ethernet.set_connected(true);
  ethernet.set_name("Wired");
  ethernet.set_powered(true);
  ethernet.set_type("ethernet");
  ethernet.set_hardwareaddr("02:00:00:00:00:01");
  Technology& wifi = state.technologies.emplace_back();
  wifi.set_name("WiFi");
  wifi.set_powered(true);
  // Mirrors the access point name held in the state; SetAPInfo refreshes this copy whenever it
  // runs.
  wifi.set_tethering_identifier(state.access_point.name);
  wifi.set_type("wifi");
  wifi.set_hardwareaddr("02:00:00:00:00:02");

  const struct {
    const char* name;
    const char* mac;
    int rx, tx;
  } interfaces[] = {{"eth0", "02:00:00:00:00:01", 12, 3}, {"wlan0", "02:00:00:00:00:02", 0, 0}};
  for (const auto& interface : interfaces) {
    MacAddress& mac = state.interfaces.emplace_back();
    mac.set_name(interface.name);
    mac.set_hardwareaddr(interface.mac);
    mac.set_rxmb(interface.rx);
    mac.set_txmb(interface.tx);
  }
  return state;
}

// Returns a pointer into the state's own list, or null when no id matches. Use it within the
// handler, while Change holds the lock, and not after adding to the list.
Service* FindService(Netkeeper::State& state, const std::string& id) {
  auto it = std::ranges::find(state.services, id, &Service::id);
  return it == state.services.end() ? nullptr : &*it;
}

// Matches the display name without regard to case, so "WIFI" finds "WiFi". The type is not looked
// at: the wired technology answers to "wired", not to "ethernet".
Technology* FindTechnology(Netkeeper::State& state, const std::string& name) {
  const std::string wanted = basekit::ToLower(name);
  auto it = std::ranges::find_if(state.technologies,
                                 [&](const Technology& t) { return basekit::ToLower(t.name()) == wanted; });
  return it == state.technologies.end() ? nullptr : &*it;
}

// Goes by type rather than by name, so it still works after an Edit that renames the technology.
// Null means there is none, which callers turn into NoWifi.
Technology* Wifi(Netkeeper::State& state) {
  auto it = std::ranges::find(state.technologies, std::string("wifi"), &Technology::type);
  return it == state.technologies.end() ? nullptr : &*it;
}

grpc::Status NoService(const std::string& id) {
  return {grpc::StatusCode::NOT_FOUND, basekit::Format("service %s not found", id)};
}

grpc::Status NoWifi() { return Refuse("cannot find wifi technology"); }

// Takes a plain int because a client can send a number that the enum does not define; such a value
// gives nullopt, and SetIPv4Config refuses it.
std::optional<std::string> MethodName(int method) {
  switch (method) {
    case SetIPv4ConfigSettings::DHCP: return "dhcp";
    case SetIPv4ConfigSettings::MANUAL: return "manual";
    case SetIPv4ConfigSettings::AUTO: return "auto";
    case SetIPv4ConfigSettings::OFF: return "off";
    default: return std::nullopt;
  }
}

bool IsAddress(const std::string& address) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms. The parsed bytes are
  // discarded, as just the result 1 matters; an empty or malformed text gives 0 in both tries.
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, address.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// The manager's own check of a host name.
std::optional<std::string> HostnameFault(const std::string& name) {
  if (name.empty()) return "hostname is not valid (empty)";
  if (name[0] == '-') return "hostname is not valid (cannot start with '-')";
  for (const char c : name) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Letters of either case, digits and '-' pass, so "Node-7" is accepted while "node.local" is
    // refused at the '.'. The fault text quotes the lowered character, but the name itself is
    // stored as it was sent.
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-') continue;
    return "hostname is not valid (invalid character '" + std::string(1, lower) + "')";
  }
  return std::nullopt;
}

}  // namespace

// Calls registered with On do not push to the streams. A call that may alter the services or
// technologies belongs in ServeChange, or subscribers would miss the change.
Netkeeper::Netkeeper(const std::string& address) : state_(Defaults()), fake_(address) {
  internal::Handlers services(fake_, kServices, mutex_, state_);
  internal::Handlers technologies(fake_, kTechnologies, mutex_, state_);

  // ---- ServiceManager ----
  services.On<Empty, Services>("ListServices", [](State& s, const Empty&) { return ServiceList(s); });
  ServeChange<ConnectionParams, Empty>(kServices, "Connect", [](State& s, const ConnectionParams& request) {
    Service* service = FindService(s, request.id());
    if (service == nullptr) return NoService(request.id());
    // Other services keep their state, so after connecting "Home" the wired service is still
    // online.
    service->set_state("ready");
    service->set_favorite(true);
    return grpc::Status::OK;
  });
  ServeChange<DisconnectParams, Empty>(kServices, "Disconnect", [](State& s, const DisconnectParams& request) {
    Service* service = FindService(s, request.id());
    if (service == nullptr) return NoService(request.id());
    service->set_state("idle");
    return grpc::Status::OK;
  });
  ServeChange<DisconnectParams, Empty>(kServices, "Remove", [](State& s, const DisconnectParams& request) {
    Service* service = FindService(s, request.id());
    if (service == nullptr) return NoService(request.id());
    service->set_state("idle");
    // The entry stays in the list and can be connected again; forgetting a network means clearing
    // its favorite mark.
    service->set_favorite(false);
    return grpc::Status::OK;
  });
  ServeChange<SetIPv4ConfigSettings, Empty>(kServices, "SetIPv4Config", [](State& s, const SetIPv4ConfigSettings& request) {
    Service* service = FindService(s, request.id());
    if (service == nullptr) return NoService(request.id());
    const auto method = MethodName(request.method());
    // Both checks come before the first write, so a refused request leaves the service as it was
    // and nothing is pushed.
    if (!method) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "Invalid method");
    if (*method == "manual" && !IsAddress(request.address())) {
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "Invalid ip");
    }
    auto* config = service->mutable_ipv4_configuration();
    config->set_method(*method);
    config->set_address(request.address());
    config->set_netmask(request.netmask());
    config->set_gateway(request.gateway());
    // Cleared for each accepted method, so switching from manual to dhcp drops the name servers
    // set earlier.
    service->clear_nameservers_configuration();
    if (*method == "manual") *service->mutable_nameservers_configuration() = request.dns();
    return grpc::Status::OK;
  });
  services.On<Empty, Hostname>("GetHostname", [](State& s, const Empty&) {
    Hostname hostname;
    hostname.set_hostname(s.hostname);
    return hostname;
  });
  // The host name is part of neither streamed list, so this needs no ServeChange.
  services.On<Hostname, Empty>("SetHostname", [](State& s, const Hostname& request) -> Answer<Empty> {
    if (auto fault = HostnameFault(request.hostname())) return Refuse(*fault);
    s.hostname = request.hostname();
    return Empty();
  });

  // ---- TechnologyManager ----
  technologies.On<Empty, Technologies>("ListTechnologies", [](State& s, const Empty&) { return TechnologyList(s); });
  ServeChange<Empty, Empty>(kTechnologies, "Scan", [](State& s, const Empty&) {
    if (Wifi(s) == nullptr) return NoWifi();
    // The network is built once just to obtain its id. The first scan adds "Cafe"; a second finds
    // it, changes nothing and so pushes nothing.
    if (FindService(s, WifiNetwork("Cafe", "43616665", 55).id()) == nullptr) {
      s.services.push_back(WifiNetwork("Cafe", "43616665", 55));
    }
    return grpc::Status::OK;
  });
  // Registers Enable and Disable from one body. The inner handler captures the flag by value
  // because it is kept after this lambda has returned.
  const auto power = [this](std::string_view name, bool on) {
    ServeChange<TechnologyName, Empty>(kTechnologies, name, [on](State& s, const TechnologyName& request) {
      Technology* technology = FindTechnology(s, request.name());
      if (technology == nullptr) {
        return grpc::Status(grpc::StatusCode::NOT_FOUND, basekit::Format("technology %s not found", request.name()));
      }
      technology->set_powered(on);
      // A technology without power cannot stay connected. Powering it on again does not restore
      // the connection.
      if (!on) technology->set_connected(false);
      return grpc::Status::OK;
    });
  };
  power("Enable", true);
  power("Disable", false);
  // The name and pass phrase in the request are not read here; SetAPInfo stores those.
  ServeChange<APProperties, Empty>(kTechnologies, "EnableAPMode", [](State& s, const APProperties&) {
    Technology* wifi = Wifi(s);
    if (wifi == nullptr) return NoWifi();
    wifi->set_powered(true);
    wifi->set_tethering(true);
    return grpc::Status::OK;
  });
  ServeChange<Empty, Empty>(kTechnologies, "DisableAPMode", [](State& s, const Empty&) {
    Technology* wifi = Wifi(s);
    if (wifi == nullptr) return NoWifi();
    wifi->set_tethering(false);
    return grpc::Status::OK;
  });
  // As the manager: an empty name or pass phrase keeps the stored one; a new name takes the prefix.
  ServeChange<APProperties, Empty>(kTechnologies, "SetAPInfo", [](State& s, const APProperties& request) {
    Technology* wifi = Wifi(s);
    if (wifi == nullptr) return NoWifi();
    // With a stored prefix "P-", the name "Hall" is kept as "P-Hall".
    if (!request.name().empty()) s.access_point.name = s.access_point.prefix + request.name();
    if (!request.pwd().empty()) s.access_point.passphrase = request.pwd();
    // Copying the name into the technology makes a rename reach subscribers. A new pass phrase
    // alone changes no technology and is not pushed.
    wifi->set_tethering_identifier(s.access_point.name);
    return grpc::Status::OK;
  });
  technologies.On<Empty, APProperties>("GetAPWifiInfo", [](State& s, const Empty&) {
    APProperties properties;
    properties.set_name(s.access_point.name);
    properties.set_pwd(s.access_point.passphrase);
    properties.set_prefix(s.access_point.prefix);
    return properties;
  });
  technologies.On<Empty, MacAddresses>("GetMACAddresses", [](State& s, const Empty&) {
    MacAddresses list;
    for (const auto& mac : s.interfaces) *list.add_macs() = mac;
    return list;
  });
  ServeChange<Boolean, EmptyMessage>(kTechnologies, "SetIpv4Forwarding", [](State& s, const Boolean& request) {
    s.forwarding = request.value();
    // The flag is repeated on each technology, which is what makes a switch visible in the
    // technology stream; GetIpv4Forwarding answers from the state's own flag.
    for (auto& technology : s.technologies) technology.set_ipv4_forwarding(request.value());
    return grpc::Status::OK;
  });
  technologies.On<EmptyMessage, Boolean>("GetIpv4Forwarding", [](State& s, const EmptyMessage&) {
    Boolean value;
    value.set_value(s.forwarding);
    return value;
  });

  fake_.OnOpen<Empty, Services>(kSubscribeServices, [this](const Empty&) {
    std::lock_guard lock(mutex_);
    return std::vector{ServiceList(state_)};
  });
  fake_.OnOpen<Empty, Technologies>(kSubscribeTechnologies, [this](const Empty&) {
    std::lock_guard lock(mutex_);
    return std::vector{TechnologyList(state_)};
  });
}

// Wraps a function that alters the state into a call handler. Change runs it to the end before
// returning, so status is set by the time it is tested. On success the reply is an empty Rep; on
// refusal the status goes back to the client. Change does not roll back, so apply should make its
// checks before its first write.
template <class Req, class Rep>
void Netkeeper::ServeChange(std::string_view service, std::string_view name,
                            std::function<grpc::Status(State&, const Req&)> apply) {
  internal::Serve<Req, Rep>(fake_, service, name, [this, apply](const Req& request) -> Answer<Rep> {
    grpc::Status status;
    Change([&](State& state) { status = apply(state, request); });
    if (!status.ok()) return status;
    return Rep();
  });
}

Netkeeper::State Netkeeper::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Netkeeper::Edit(const std::function<void(State&)>& change) { Change(change); }

void Netkeeper::Change(const std::function<void(State&)>& change) {
  // Held until the pushes are done, so that two changes cannot send their lists in the wrong
  // order. It is taken before mutex_, and the change must not call Edit or Snapshot, which would
  // lock again.
  std::lock_guard serialise(change_mutex_);
  Services services_before, services_after;
  Technologies technologies_before, technologies_after;
  {
    std::lock_guard lock(mutex_);
    services_before = ServiceList(state_);
    technologies_before = TechnologyList(state_);
    change(state_);
    services_after = ServiceList(state_);
    technologies_after = TechnologyList(state_);
  }
  // Sent after the lock is given up: a stream open reads the state under the fake's stream lock.
  if (services_after.SerializeAsString() != services_before.SerializeAsString()) {
    fake_.Push(kSubscribeServices, services_after);
  }
  if (technologies_after.SerializeAsString() != technologies_before.SerializeAsString()) {
    fake_.Push(kSubscribeTechnologies, technologies_after);
  }
}

}  // namespace standins
