#pragma once
// Connmand: Debian's connmand on the test's private bus, managing veth ends in the test's network
// namespace, in a mount namespace of its own with empty /run and /var/lib (without /run/connman it
// would write the machine's /etc/resolv.conf). The test drives the far ("peer") end of each veth pair
// up and down, which is the cable being plugged in and pulled out.
//
//   auto connman = buspeers::Connmand::Start(**bus, {.link_up = true});
//   (*connman)->SetLink("eth0", false);                 // the cable is pulled

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "buspeers/private_bus.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace buspeers {

struct ConnmandOptions {
  std::vector<std::string> interfaces = {"eth0"};  // connmand's -i: the only interfaces it manages
  std::vector<std::string> veths = {"eth0"};       // veth pairs made before it starts
  bool link_up = false;                            // their peer ends up at start
};

class Connmand {
 public:
  // Refused outside a network namespace of the kit's own. Returns once net.connman has an owner and
  // lists the technology "Wired".
  static basekit::Result<std::unique_ptr<Connmand>> Start(const PrivateBus& bus, ConnmandOptions options = {});
  ~Connmand();

  // The peer end of `interface`'s veth pair up or down.
  basekit::Result<void> SetLink(const std::string& interface, bool up);
  // Makes the veth pair `interface` (its peer end down), or removes it. The pairs it made go with the
  // object.
  basekit::Result<void> AddVeth(const std::string& interface);
  basekit::Result<void> RemoveVeth(const std::string& interface);

  // The name of the peer end of `interface`'s pair.
  static std::string PeerOf(const std::string& interface) { return interface + "p"; }
  std::string Log() const;
  pid_t Pid() const { return daemon_ ? daemon_->Pid() : -1; }

 private:
  Connmand() = default;

  progtest::TempFolder folder_{"buspeers_connmand"};
  std::unique_ptr<progtest::Program> daemon_;
  std::vector<std::string> veths_;  // removed when the object goes
};

}  // namespace buspeers
