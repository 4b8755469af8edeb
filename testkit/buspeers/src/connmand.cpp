/*
 * Runs connmand on veth pairs that stand in for network cables. Start makes the pairs, launches
 * the daemon restricted to the given interfaces and polls D-Bus until it is usable. Later link
 * changes go through ip on the pairs, and veths_ records which ones the destructor has to remove.
 */
#include "buspeers/connmand.h"

#include "buspeers/namespaces.h"
#include "buspeers/tools.h"
#include "peer.h"

namespace buspeers {
namespace {

// The reply is one array of (object path, properties) pairs, so the name is looked up in the
// second child. A failed call counts as not listed yet, which lets the caller keep polling.
bool ListsWired(dbuskit::Bus& bus) {
  auto technologies = bus.Call({"net.connman", "/", "net.connman.Manager"}, "GetTechnologies");
  if (!technologies || technologies->size() != 1) return false;
  for (const auto& entry : technologies->at(0).Children()) {
    if (entry.Children().size() != 2) continue;
    const auto* name = entry.Children()[1].Find("Name");
    if (name && name->Unwrapped() == dbuskit::Value::String("Wired")) return true;
  }
  return false;
}

}  // namespace

basekit::Result<std::unique_ptr<Connmand>> Connmand::Start(const PrivateBus& bus, ConnmandOptions options) {
  if (auto own = RequireOwnNetworkNamespace("connmand"); !own) return std::unexpected(own.error());
  if (auto connmand = Tool("/usr/sbin/connmand"); !connmand) return std::unexpected(connmand.error());
  std::unique_ptr<Connmand> connman(new Connmand());
  for (const auto& veth : options.veths) {
    if (auto added = connman->AddVeth(veth); !added) return std::unexpected(added.error());
    if (options.link_up) {
      if (auto up = connman->SetLink(veth, true); !up) return std::unexpected(up.error());
    }
  }
  const std::string config = connman->folder_.Put("main.conf", "[General]\nEnableOnlineCheck=false\n");
  // connmand takes its interfaces as one comma-separated argument: {"eth0", "eth1"} becomes
  // "eth0,eth1".
  std::string interfaces;
  for (const auto& name : options.interfaces) interfaces += (interfaces.empty() ? "" : ",") + name;
  // -n keeps connmand in the foreground, so the started process stays the daemon itself; -r turns
  // off its DNS proxy.
  auto daemon = internal::StartPeer({"/usr/sbin/connmand", "-n", "-r", "-c", config, "-i", interfaces},
                                    {.tmpfs = {"/run", "/var/lib"}}, connman->folder_.PathOf("connmand.log"),
                                    bus.Env());
  if (!daemon) return std::unexpected(daemon.error());
  connman->daemon_ = std::move(*daemon);
  auto connection = bus.Connect();
  if (!connection) return std::unexpected(connection.error());
  // The owner check comes first, so the Manager is not called before connmand has taken its name.
  if (!WaitUntil([&] { return bus.HasOwner("net.connman") && ListsWired(**connection); })) {
    return basekit::Fail("connmand did not list Wired: " + connman->Log());
  }
  return connman;
}

// The daemon stops first and so does not react to its interfaces vanishing. Deleting one end of a
// pair removes the other; a failure here is ignored.
Connmand::~Connmand() {
  internal::StopPeer(daemon_);
  for (const auto& veth : veths_) (void)Ip({"link", "del", veth});
}

// A veth end has carrier only while its peer is up, so taking eth0p down looks to connmand like
// eth0 losing its cable.
basekit::Result<void> Connmand::SetLink(const std::string& interface, bool up) {
  return Ip({"link", "set", PeerOf(interface), up ? "up" : "down"});
}

// Linux limits interface names to 15 characters and the peer's name is one longer, so the given
// name may have at most 14.
basekit::Result<void> Connmand::AddVeth(const std::string& interface) {
  auto added = Ip({"link", "add", interface, "type", "veth", "peer", "name", PeerOf(interface)});
  if (added) veths_.push_back(interface);
  return added;
}

basekit::Result<void> Connmand::RemoveVeth(const std::string& interface) {
  auto removed = Ip({"link", "del", interface});
  // Forgotten only once deleted; after a failure the destructor still tries to remove the pair.
  if (removed) std::erase(veths_, interface);
  return removed;
}

std::string Connmand::Log() const { return internal::LogTail(folder_.PathOf("connmand.log")); }

}  // namespace buspeers
