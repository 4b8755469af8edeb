/*
 * Plays a wired network manager with two ports, held in memory. Calls that may alter the
 * technologies or services run through ServeChange and Change, which pushes a list to its stream
 * when its contents differ afterwards; the other calls are plain handlers over the same state and
 * mutex. Edit takes the Change path as well, so edits made in process reach subscribers like
 * remote ones. Opening a stream yields the current list first.
 */
#include "standins/netwarden.h"

#include <algorithm>

#include "basekit/format.h"
#include "serve.h"

namespace standins {
namespace {

using namespace netwarden;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/netwarden.NetwardenService/";
const std::string kTechnologiesStream = std::string(kService) + "TechnologiesStream";
const std::string kServicesStream = std::string(kService) + "ServicesStream";

Technologies TechnologyList(const Netwarden::State& state) {
  Technologies list;
  for (const auto& technology : state.technologies) *list.add_technologies() = technology;
  return list;
}

Services ServiceList(const Netwarden::State& state) {
  Services list;
  for (const auto& service : state.services) *list.add_services() = service;
  return list;
}

// Builds a technology and a service for each port under the same name, which is the key
// FindService uses. In this table lan2 has no cable and lan3 is up with an address.
Netwarden::State Defaults() {
  Netwarden::State state;
  const struct {
    const char* name;
    const char* mac;
    const char* address;
  } ports[] = {{"lan2", "02:00:00:00:00:02", ""}, {"lan3", "02:00:00:00:00:03", "192.168.1.50"}};
  for (const auto& port : ports) {
    // An empty address marks the port as down; this one flag then decides carrier, state, uuid and
    // whether any address data is filled in.
    bool up = *port.address != '\0';
    Technology& technology = state.technologies.emplace_back();
    technology.set_name(port.name);
    technology.set_type("ethernet");
    technology.set_connected(up);
    technology.set_powered(true);
    technology.set_mac(port.mac);
    technology.set_mtu(1500);
    technology.set_wiredpropertiescarrier(up);

    Service& service = state.services.emplace_back();
    service.set_name(port.name);
    service.set_type("ethernet");
    service.set_state(up ? "ready" : "idle");
    service.mutable_ethernet()->set_method("dhcp");
    service.mutable_ethernet()->set_interface(port.name);
    service.mutable_ethernet()->set_address(port.mac);
    service.mutable_ethernet()->set_mtu(1500);
    service.mutable_ipv4()->set_method("dhcp");
    service.set_autoconnect(true);
    // The number is padded to twelve digits to fill the last group: lan3 ends in 000000000003 and
    // lan2 in 000000000002. A third port would need its own number here, as the choice knows just
    // two.
    service.set_uuid(basekit::Format("00000000-0000-4000-8000-%012d", up ? 3 : 2));
    service.set_linklocal(true);
    if (up) {
      // Points into the service's message; the technology below receives a copy, so later changes
      // to one do not show in the other.
      IPv4Address* address = service.mutable_ipv4()->add_addresses();
      address->set_address(port.address);
      address->set_netmask("255.255.255.0");
      service.mutable_ipv4()->set_gateway("192.168.1.1");
      service.mutable_ipv4()->add_dns("192.168.1.1");
      service.add_nameservers("192.168.1.1");
      *technology.add_addresses() = *address;
      technology.set_gateway("192.168.1.1");
    }
  }
  return state;
}

// Gives a pointer into the state's list, or null for an unknown name. It is meant for use inside a
// change, while the mutex is held.
Service* FindService(Netwarden::State& state, const std::string& name) {
  auto it = std::ranges::find(state.services, name, &Service::name);
  return it == state.services.end() ? nullptr : &*it;
}

grpc::Status NoService(const std::string& name) { return Refuse(basekit::Format("connection %s not found", name)); }

}  // namespace

// The handlers registered through reading do not push, so they suit calls that leave both lists
// alone, such as the host name and the port mode.
Netwarden::Netwarden(const std::string& address) : state_(Defaults()), fake_(address) {
  internal::Handlers reading(fake_, kService, mutex_, state_);

  reading.On<EmptyMessage, Technologies>("ListTechnologies",
                                         [](State& s, const EmptyMessage&) { return TechnologyList(s); });
  reading.On<EmptyMessage, Services>("ListServices", [](State& s, const EmptyMessage&) { return ServiceList(s); });
  ServeChange<Service>("Connect", [](State& s, const Service& request) {
    Service* service = FindService(s, request.name());
    if (service == nullptr) return NoService(request.name());
    if (request.has_ipv4()) {
      auto addresses = service->ipv4().addresses();
      *service->mutable_ipv4() = request.ipv4();
      if (request.ipv4().addresses().empty()) *service->mutable_ipv4()->mutable_addresses() = addresses;
    }
    // Empty lists mean "keep what is stored", so Connect cannot clear name servers or secrets;
    // ClearSecrets does that for the latter.
    if (!request.nameservers().empty()) *service->mutable_nameservers() = request.nameservers();
    if (!request.secrets().empty()) *service->mutable_secrets() = request.secrets();
    service->set_state("ready");
    return grpc::Status::OK;
  });
  ServeChange<Service>("Disconnect", [](State& s, const Service& request) {
    Service* service = FindService(s, request.name());
    if (service == nullptr) return NoService(request.name());
    // Just the state changes: the addresses remain on the service, and the technology still shows
    // its earlier connected flag.
    service->set_state("idle");
    return grpc::Status::OK;
  });
  ServeChange<Service>("ClearSecrets", [](State& s, const Service& request) {
    Service* service = FindService(s, request.name());
    if (service == nullptr) return NoService(request.name());
    service->clear_secrets();
    return grpc::Status::OK;
  });
  reading.On<EmptyMessage, EmptyMessage>("Scan", [](State&, const EmptyMessage&) { return EmptyMessage(); });
  reading.On<EmptyMessage, Hostname>("GetHostname", [](State& s, const EmptyMessage&) {
    Hostname hostname;
    hostname.set_hostname(s.hostname);
    return hostname;
  });
  reading.On<Hostname, EmptyMessage>("SetHostname", [](State& s, const Hostname& request) -> Answer<EmptyMessage> {
    if (request.hostname().empty()) return Refuse("host name cannot be empty");
    s.hostname = request.hostname();
    return EmptyMessage();
  });
  // Registers a call that stores one fixed mode. The outer lambda may capture by reference because
  // it is used within this constructor, but the handler copies the mode pointer, which refers to a
  // string literal and stays valid.
  auto port_mode = [&](std::string_view name, const char* mode) {
    reading.On<EmptyMessage, EmptyMessage>(name, [mode](State& s, const EmptyMessage&) {
      s.port_mode = mode;
      return EmptyMessage();
    });
  };
  port_mode("BridgeAdd", "bridge");
  // Both Remove calls return to "single" whatever the mode was, so BridgeRemove also ends gateway
  // mode.
  port_mode("BridgeRemove", "single");
  port_mode("GatewayAdd", "gateway");
  port_mode("GatewayRemove", "single");
  // Goes through ServeChange because the services may change. If their methods are already "dhcp",
  // the mode is still reset but no list is sent. Addresses, secrets and the host name are left
  // alone.
  ServeChange<EmptyMessage>("Reset", [](State& s, const EmptyMessage&) {
    s.port_mode = "single";
    for (auto& service : s.services) {
      service.mutable_ipv4()->set_method("dhcp");
      service.mutable_ethernet()->set_method("dhcp");
    }
    return grpc::Status::OK;
  });
  ServeChange<Boolean>("LinkLocal", [](State& s, const Boolean& request) {
    s.link_local = request.value();
    // Set on each service as well, so the switch appears in the service stream.
    for (auto& service : s.services) service.set_linklocal(request.value());
    return grpc::Status::OK;
  });

  fake_.OnOpen<EmptyMessage, Technologies>(kTechnologiesStream, [this](const EmptyMessage&) {
    std::lock_guard lock(mutex_);
    return std::vector{TechnologyList(state_)};
  });
  fake_.OnOpen<EmptyMessage, Services>(kServicesStream, [this](const EmptyMessage&) {
    std::lock_guard lock(mutex_);
    return std::vector{ServiceList(state_)};
  });
}

// Turns apply into a handler that replies with an empty message or with the status apply returned.
// It hands over no mutex, because Change takes the locks itself. A refusal does not undo writes,
// so apply has to check before it alters anything.
template <class Req>
void Netwarden::ServeChange(std::string_view name, std::function<grpc::Status(State&, const Req&)> apply) {
  internal::Serve<Req, EmptyMessage>(fake_, kService, name, [this, apply](const Req& request) -> Answer<EmptyMessage> {
    grpc::Status status;
    Change([&](State& state) { status = apply(state, request); });
    if (!status.ok()) return status;
    return EmptyMessage();
  });
}

Netwarden::State Netwarden::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Netwarden::Edit(const std::function<void(State&)>& change) { Change(change); }

void Netwarden::Change(const std::function<void(State&)>& change) {
  // Keeps changes in single file through their pushes, so subscribers see lists in the order the
  // changes were made. The callback must not call Edit or Snapshot, as both lock again.
  std::lock_guard serialise(change_mutex_);
  Technologies technologies_before, technologies_after;
  Services services_before, services_after;
  {
    std::lock_guard lock(mutex_);
    technologies_before = TechnologyList(state_);
    services_before = ServiceList(state_);
    change(state_);
    technologies_after = TechnologyList(state_);
    services_after = ServiceList(state_);
  }
  // Sent after the lock is given up: a stream open reads the state under the fake's stream lock.
  if (technologies_after.SerializeAsString() != technologies_before.SerializeAsString()) {
    fake_.Push(kTechnologiesStream, technologies_after);
  }
  if (services_after.SerializeAsString() != services_before.SerializeAsString()) {
    fake_.Push(kServicesStream, services_after);
  }
}

}  // namespace standins
