/*
 * Runs a dbus-daemon for one test, with its socket, configuration and log in the folder of the
 * PrivateBus object. Start writes the configuration, launches the daemon and polls the log until
 * the address is there, which it keeps in address_.
 */
#include "buspeers/private_bus.h"

#include "buspeers/tools.h"
#include "peer.h"

namespace buspeers {
namespace {

// The policy lets every user own any name and exchange all four message types, so peers need no
// policy files of their own.
std::string Configuration(const std::string& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
}

}  // namespace

basekit::Result<std::unique_ptr<PrivateBus>> PrivateBus::Start() {
  std::unique_ptr<PrivateBus> bus(new PrivateBus());
  const std::string config = bus->folder_.Put("system.conf", Configuration(bus->folder_.PathOf("system_bus_socket")));
  const std::string log = bus->folder_.PathOf("dbus-daemon.log");
  // With --nofork the daemon stays the process that was started, so StopPeer in the destructor
  // reaches it.
  auto daemon = internal::StartPeer({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"},
                                    {}, log, {});
  if (!daemon) return std::unexpected(daemon.error());
  bus->daemon_ = std::move(*daemon);
  // The address is the first line the daemon prints once it listens.
  const bool listening = WaitUntil([&] {
    const std::string out = bus->folder_.Read("dbus-daemon.log");
    // Standard error goes to the same log, so other lines may come before the address. In
    // "note\nunix:path=/a\n" find gives 4, first becomes 5 and address_ is "unix:path=/a".
    const auto start = out.starts_with("unix:") ? 0 : out.find("\nunix:");
    if (start == std::string::npos) return false;
    const auto first = out.find_first_not_of('\n', start);
    const auto end = out.find('\n', first);
    // Without a line end the address may be half written, so the next poll reads the log again.
    if (end == std::string::npos) return false;
    bus->address_ = out.substr(first, end - first);
    return true;
  }, std::chrono::seconds(20));
  if (!listening) return basekit::Fail("dbus-daemon did not start: " + internal::LogTail(log));
  return bus;
}

PrivateBus::~PrivateBus() { internal::StopPeer(daemon_); }

bool PrivateBus::HasOwner(const std::string& name) const {
  // Each query opens a new connection. A failed one reads as "no owner", so a caller inside
  // WaitUntil simply polls on.
  auto connection = Connect();
  return connection && (*connection)->NameOwner(name).has_value();
}

}  // namespace buspeers
