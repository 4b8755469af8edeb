/*
 * Searches the cached technologies and services, turns them into reply messages or log text, and
 * reads hardware addresses from the system. Lookups return pointers into the lists' own vectors,
 * so a pointer holds only until a record is added or removed. Converting services is a plain copy,
 * while converting technologies first writes addresses, traffic and the forwarding flag into the
 * cached messages and then copies those. The addresses come from ListInterfaces, which is built on
 * SystemInterfaces, unless the caller supplies another source.
 */
#include "src/connman/lists.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <google/protobuf/text_format.h>

#include <algorithm>
#include <cerrno>

#include "basekit/format.h"

namespace netkeeperd::connman {
namespace {

// The interface whose traffic a technology shows.
const std::map<std::string, std::string> kInterfaceOf = {{"Wired", "eth0"}, {"WiFi", "wlan0"}};

// Single-line mode leaves a space after the last field, which is cut so that the callers can end
// the line themselves. An empty message gives an empty text, and back() must not be called on
// that.
std::string TextOf(const google::protobuf::Message& message) {
  std::string text;
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  printer.PrintToString(message, &text);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

ServiceRecord* ServiceList::FindByPath(const std::string& path) {
  const auto found = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.path == path; });
  return found == records_.end() ? nullptr : &*found;
}

// Names need not be unique, since NewService gives every nameless service "Unnamed network"; the
// first match in list order is returned. Use the path to reach one particular service.
ServiceRecord* ServiceList::FindByName(const std::string& name) {
  const auto found = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.message.name() == name; });
  return found == records_.end() ? nullptr : &*found;
}

int ServiceList::IndexOfByPath(const std::string& path) const {
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].path == path) return static_cast<int>(i);
  }
  return -1;
}

// The services behind the removed one move down: with three services, removing index 1 makes index
// 2 the new index 1. Indexes and pointers taken earlier must be looked up again.
bool ServiceList::RemoveByPath(const std::string& path) {
  const int index = IndexOfByPath(path);
  if (index < 0) return false;
  records_.erase(records_.begin() + index);
  return true;
}

netkeeper::Services ServiceList::ConvertToProto() const {
  netkeeper::Services services;
  for (const auto& record : records_) *services.add_services() = record.message;
  return services;
}

std::string ServiceList::String() const {
  std::string out;
  for (size_t i = 0; i < records_.size(); ++i) {
    out += basekit::Format("Service #%d: %v\n", static_cast<int>(i), TextOf(records_[i].message));
  }
  return out;
}

TechnologyRecord* TechnologyList::Find(const std::string& path) {
  const auto found = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.path == path; });
  return found == records_.end() ? nullptr : &*found;
}

TechnologyRecord* TechnologyList::FindByName(const std::string& name) {
  const auto found = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.message.name() == name; });
  return found == records_.end() ? nullptr : &*found;
}

netkeeper::Technologies TechnologyList::ConvertToProto(const TechnologyExtras& extras) {
  // The caller's map serves as a cache, so the interfaces are listed only while "Wired" or "WiFi"
  // is missing from it. An interface that is not found leaves its entry untouched, and the next
  // conversion lists them again if that entry is still missing.
  if (extras.macs != nullptr && (!extras.macs->contains("Wired") || !extras.macs->contains("WiFi"))) {
    const auto interfaces = extras.list_interfaces != nullptr ? extras.list_interfaces() : ListInterfaces();
    if (auto eth = interfaces.find("eth0"); eth != interfaces.end()) (*extras.macs)["Wired"] = eth->second;
    if (auto wlan = interfaces.find("wlan0"); wlan != interfaces.end()) (*extras.macs)["WiFi"] = wlan->second;
  }
  netkeeper::Technologies technologies;
  for (auto& record : records_) {
    auto& message = record.message;
    const std::string& name = message.name();
    std::string mac;
    if (extras.macs != nullptr) {
      if (auto found = extras.macs->find(name); found != extras.macs->end()) mac = found->second;
    }
    // Set even when empty, so that an address from an earlier conversion does not linger in the
    // cached message.
    message.set_hardwareaddr(mac);
    utils::RxTx traffic;
    // A technology outside the table, missing counters and a failed load all end in a default RxTx
    // rather than an error.
    if (auto interface = kInterfaceOf.find(name); interface != kInterfaceOf.end() && extras.counters != nullptr) {
      traffic = extras.counters->Load(interface->second).value_or(utils::RxTx{});
    }
    message.set_rx(traffic.RxMega());
    message.set_tx(traffic.TxMega());
    message.set_ipv4_forwarding(extras.ipv4_forwarding);
    auto* copy = technologies.add_technologies();
    *copy = message;
    // Cleared on the copy only: the cached message keeps its pass phrase.
    copy->clear_tethering_passphrase();
  }
  return technologies;
}

std::string TechnologyList::String() const {
  std::string out;
  for (size_t i = 0; i < records_.size(); ++i) {
    netkeeper::Technology shown = records_[i].message;
    shown.clear_tethering_passphrase();
    out += basekit::Format("Technology #%d: %v\n", static_cast<int>(i), TextOf(shown));
  }
  return out;
}

basekit::Result<std::vector<Interface>> SystemInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return basekit::Fail(basekit::ErrnoText(errno));
  std::vector<Interface> interfaces;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs returns an entry per address, so one interface can appear several times; the
    // AF_PACKET entry is the one with the link address. ifa_addr may be null and has to be tested
    // before its family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    std::string address;
    bool all_zero = true;
    for (int i = 0; i < link->sll_halen; ++i) {
      // The separator goes before every byte but the first: 0x02, 0x42, 0x0a become "02:42:0a".
      address += basekit::Format(i == 0 ? "%02x" : ":%02x", static_cast<int>(link->sll_addr[i]));
      all_zero = all_zero && link->sll_addr[i] == 0;
    }
    // The loopback reports six zero bytes: an address of zeros is no hardware address.
    if (all_zero) address.clear();
    interfaces.push_back({entry->ifa_name, address});
  }
  ::freeifaddrs(list);
  return interfaces;
}

// A listing error is dropped here and looks like a system without interfaces; call
// SystemInterfaces to see the error.
std::map<std::string, std::string> ListInterfaces() {
  std::map<std::string, std::string> interfaces;
  auto listed = SystemInterfaces();
  if (!listed) return interfaces;
  for (auto& interface : *listed) interfaces[interface.name] = interface.hardware_address;
  return interfaces;
}

}  // namespace netkeeperd::connman
