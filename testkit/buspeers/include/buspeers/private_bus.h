#pragma once
// PrivateBus: a dbus-daemon of the test's own, configured as a system bus that everyone may own names
// on and call everything of, its socket in a temporary folder. Peers and programs started by the kit
// get it as DBUS_SYSTEM_BUS_ADDRESS; code in the test process connects with Connect().
//
//   auto bus = buspeers::PrivateBus::Start();
//   ASSERT_TRUE(bus) << bus.error().Text();
//   auto connection = (*bus)->Connect();

#include <memory>
#include <string>

#include "basekit/error.h"
#include "dbuskit/bus.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace buspeers {

class PrivateBus {
 public:
  static basekit::Result<std::unique_ptr<PrivateBus>> Start();
  ~PrivateBus();

  const std::string& Address() const { return address_; }
  // DBUS_SYSTEM_BUS_ADDRESS for a child process.
  progtest::Program::Env Env() const { return {{"DBUS_SYSTEM_BUS_ADDRESS", address_}}; }
  // A new connection of the caller's own.
  basekit::Result<std::unique_ptr<dbuskit::Bus>> Connect() const { return dbuskit::Bus::AtAddress(address_); }
  // Whether `name` has an owner on the bus now.
  bool HasOwner(const std::string& name) const;
  pid_t Pid() const { return daemon_ ? daemon_->Pid() : -1; }

 private:
  PrivateBus() = default;

  progtest::TempFolder folder_{"buspeers_bus"};
  std::unique_ptr<progtest::Program> daemon_;
  std::string address_;
};

}  // namespace buspeers
