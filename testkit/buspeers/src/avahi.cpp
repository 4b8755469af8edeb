/*
 * Builds a two-sided mDNS network: a daemon in a namespace of its own, a veth pair into that
 * namespace, then a second daemon on the caller's side. Start returns once both servers report
 * running. After that Publish and Withdraw work through one lasting connection to the other side's
 * bus, and the two maps remember which entry group holds which record.
 */
#include "buspeers/avahi.h"

#include <sys/stat.h>

#include "buspeers/namespaces.h"
#include "buspeers/tools.h"
#include "peer.h"

namespace buspeers {
namespace {

using dbuskit::Value;

const char* const kDeviceAddress = "10.250.0.1/24";
const char* const kOtherAddress = "10.250.0.2/24";
const char* const kOtherInterface = "amps0";

// Ties a daemon to one interface, its own end of the veth pair, so it ignores other links in its
// namespace such as connmand's. The rate limit lets 1000 packets through per 1000000 microseconds,
// that is per second.
std::string Configuration(const std::string& host, const std::string& interface, bool ipv6) {
  return "[server]\nhost-name=" + host + "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=" + (ipv6 ? "yes" : "no") +
         "\nallow-interfaces=" + interface +
         "\nenable-dbus=yes\ndisallow-other-stacks=no\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
         "[wide-area]\nenable-wide-area=no\n"
         "[publish]\npublish-hinfo=no\npublish-workstation=no\npublish-addresses=yes\n"
         "[reflector]\nenable-reflector=no\n[rlimits]\n";
}

dbuskit::Target Server() { return {"org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server"}; }
dbuskit::Target Group(const std::string& path) { return {"org.freedesktop.Avahi", path, "org.freedesktop.Avahi.EntryGroup"}; }

// Whether the Avahi server on `bus` reports the state "running".
bool Running(const PrivateBus& bus) {
  // Connects anew on each poll. While the bus or the daemon is not answering yet, the result is
  // plain false and the caller's wait goes on.
  auto connection = bus.Connect();
  if (!connection) return false;
  auto state = (*connection)->Call(Server(), "GetState");
  // The reply must be exactly one int32. A server still registering its host name reports 1, which
  // counts as not ready.
  return state && state->size() == 1 && state->at(0).Get<int32_t>() && *state->at(0).Get<int32_t>() == 2;
}

// The inode number identifies a namespace: two processes share a network namespace when the
// numbers match. Gives 0 when the process is gone or cannot be read, so callers must treat 0 as
// unknown; "self" means the calling process.
ino_t NetworkNamespaceOf(const std::string& pid) {
  struct stat info {};
  return ::stat(("/proc/" + pid + "/ns/net").c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

basekit::Result<std::unique_ptr<AvahiPair>> AvahiPair::Start(const PrivateBus& device_bus, AvahiOptions options) {
  if (auto own = RequireOwnNetworkNamespace("avahi-daemon"); !own) return std::unexpected(own.error());
  if (auto avahi = Tool("/usr/sbin/avahi-daemon"); !avahi) return std::unexpected(avahi.error());
  std::unique_ptr<AvahiPair> pair(new AvahiPair(std::move(options)));
  if (auto started = pair->StartDaemons(device_bus); !started) {
    // The log text is collected here while the pair still exists; returning destroys it and stops
    // whatever had been started.
    return basekit::Fail(started.error().Text() + "\n" + pair->Logs());
  }
  return pair;
}

// The order matters: other bus, other daemon, veth pair, device daemon, then the wait for both.
// Each peer is stored in its member as soon as it runs, so the destructor can stop it if a later
// step fails.
basekit::Result<void> AvahiPair::StartDaemons(const PrivateBus& device_bus) {
  auto other_bus = PrivateBus::Start();
  if (!other_bus) return std::unexpected(other_bus.error());
  other_bus_ = std::move(*other_bus);

  // Writes <name>.conf into the temporary folder and returns the command line that uses it. The
  // name also becomes the daemon's mDNS host name, so the two must differ.
  const auto daemon = [&](const std::string& name, const std::string& interface) {
    const std::string config = folder_.Put(name + ".conf", Configuration(name, interface, options_.ipv6));
    return std::vector<std::string>{"/usr/sbin/avahi-daemon", "-f", config, "--no-drop-root", "--no-chroot",
                                    "--no-rlimits"};
  };
  // The other side first: its namespace must exist before the veth pair's far end can move into it.
  auto other = internal::StartPeer(daemon("others", kOtherInterface), {.own_namespaces = true, .tmpfs = {"/run"}},
                                   folder_.PathOf("others.log"), other_bus_->Env());
  if (!other) return std::unexpected(other.error());
  other_daemon_ = std::move(*other);
  const std::string pid = std::to_string(other_daemon_->Pid());
  const ino_t ours = NetworkNamespaceOf("self");
  // The process exists before it has switched namespaces. Until the inode differs from ours,
  // "netns <pid>" would still mean our own namespace and the far end would land there.
  if (!WaitUntil([&] { const ino_t theirs = NetworkNamespaceOf(pid); return theirs != 0 && theirs != ours; })) {
    return basekit::Fail("the other avahi-daemon did not enter its namespace");
  }
  const std::string& device_if = options_.device_interface;
  const int other_pid = other_daemon_->Pid();
  // The number beside each command is the pid whose namespace it runs in, 0 being the caller's.
  // The first step creates both ends at once, the far one directly inside the other namespace, so
  // the later steps can address it there.
  for (const auto& step : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"link", "add", device_if, "type", "veth", "peer", "name", kOtherInterface, "netns", pid}, 0},
           {{"addr", "add", kDeviceAddress, "dev", device_if}, 0},
           {{"link", "set", device_if, "up"}, 0},
           {{"addr", "add", kOtherAddress, "dev", kOtherInterface}, other_pid},
           {{"link", "set", kOtherInterface, "up"}, other_pid},
       }) {
    if (auto done = Ip(step.first, step.second); !done) return done;
  }

  // Started once its interface is up and has an address. It stays in the caller's network
  // namespace, where the tested program runs, but gets an empty /run so its runtime files do not
  // meet those of another avahi-daemon.
  auto device = internal::StartPeer(daemon("device", device_if), {.tmpfs = {"/run"}}, folder_.PathOf("device.log"),
                                    device_bus.Env());
  if (!device) return std::unexpected(device.error());
  device_daemon_ = std::move(*device);

  if (!WaitUntil([&] { return Running(*other_bus_) && Running(device_bus); })) {
    return basekit::Fail("the avahi-daemons did not reach the running state");
  }
  // Avahi ties entry groups to the client connection that made them and drops them when it closes,
  // so this connection is kept for the life of the object.
  auto connection = other_bus_->Connect();
  if (!connection) return std::unexpected(connection.error());
  other_connection_ = std::move(*connection);
  return {};
}

// Closes the connection while its bus still runs, then stops the daemons before the members,
// including the other bus, are destroyed. The veth pair needs no deletion here: the kernel removes
// it when the namespace holding its far end goes.
AvahiPair::~AvahiPair() {
  other_connection_.reset();
  internal::StopPeer(device_daemon_);
  internal::StopPeer(other_daemon_);
}

std::string AvahiPair::Logs() const {
  return "device avahi-daemon:\n" + internal::LogTail(folder_.PathOf("device.log")) + "\nother avahi-daemon:\n" +
         internal::LogTail(folder_.PathOf("others.log"));
}

// Returns the object path of a new, empty group. Records added to it are not announced until
// Commit.
basekit::Result<std::string> AvahiPair::NewEntryGroup() {
  auto group = other_connection_->Call(Server(), "EntryGroupNew");
  if (!group) return std::unexpected(group.error());
  if (group->size() != 1 || !group->at(0).Text()) return basekit::Fail("unexpected reply to EntryGroupNew");
  return *group->at(0).Text();
}

// Address and service go into separate groups, so withdrawing a service leaves its host
// resolvable. Two service names on host amp-1 make three groups: one for the address, two for the
// services.
basekit::Result<void> AvahiPair::Publish(const Announcement& announcement) {
  // Avahi reads -1 as any interface or any protocol; the daemon's allow-interfaces setting still
  // confines the records to its veth end.
  const Value any_interface = Value::Int32(-1);
  const Value any_protocol = Value::Int32(-1);
  const std::string fqdn = announcement.host + ".local";
  if (!host_groups_.contains(announcement.host)) {
    auto group = NewEntryGroup();
    if (!group) return std::unexpected(group.error());
    if (auto added = other_connection_->Call(Group(*group), "AddAddress",
                                             {any_interface, any_protocol, Value::Uint32(0), Value::String(fqdn),
                                              Value::String(announcement.address)});
        !added) {
      return std::unexpected(added.error());
    }
    if (auto committed = other_connection_->Call(Group(*group), "Commit"); !committed) {
      return std::unexpected(committed.error());
    }
    // Recorded after Commit succeeded, so a failed attempt is tried again by the next Publish for
    // this host.
    host_groups_[announcement.host] = *group;
  }
  auto group = NewEntryGroup();
  if (!group) return std::unexpected(group.error());
  // AddService takes TXT entries as an array of byte arrays, so each string is passed as raw
  // bytes, in the given order.
  std::vector<Value> txt;
  for (const auto& text : announcement.txt) txt.push_back(Value::Bytes(text));
  if (auto added = other_connection_->Call(
          Group(*group), "AddService",
          {any_interface, any_protocol, Value::Uint32(0), Value::String(announcement.name),
           Value::String(announcement.type), Value::String(""), Value::String(fqdn), Value::Uint16(announcement.port),
           Value::Array("ay", std::move(txt))});
      !added) {
    return std::unexpected(added.error());
  }
  // Commit returns before Avahi has finished probing and announcing, so a browser on the device
  // side may see the service a little later.
  if (auto committed = other_connection_->Call(Group(*group), "Commit"); !committed) {
    return std::unexpected(committed.error());
  }
  service_groups_[announcement.name] = *group;
  return {};
}

basekit::Result<void> AvahiPair::Withdraw(const std::string& name) {
  const auto group = service_groups_.find(name);
  if (group == service_groups_.end()) return basekit::Fail("no service " + name + " is published");
  // Free deletes the whole group on the server. The map entry goes only after that worked, so a
  // failed call can be repeated, while a second Withdraw after success is an error.
  if (auto freed = other_connection_->Call(Group(group->second), "Free"); !freed) return std::unexpected(freed.error());
  service_groups_.erase(group);
  return {};
}

}  // namespace buspeers
