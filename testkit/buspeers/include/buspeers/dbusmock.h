#pragma once
// DbusMock: `python3 -m dbusmock --system --template <template>` on the test's private bus (Debian's
// python3 and python3-dbusmock). Ready-made peers:
//   Bluez()        the bluez5 template with the adapter hci0 and one phone (kPhoneAddress)
//   Systemd()      the systemd template with RestartUnit added (answers a job path, calls recorded)
//   ConnmanWifi()  the ConnMan stand-in of templates/connman_wifi.py (its header says what it serves)
// The generic calls reach the mock's org.freedesktop.DBus.Mock interface of an object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "buspeers/private_bus.h"
#include "dbuskit/bus.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace buspeers {

inline constexpr const char* kPhoneAddress = "AA:BB:CC:DD:EE:01";
inline constexpr const char* kPhonePath = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";

// One call the mock recorded: its method and arguments.
struct MockCall {
  std::string method;
  std::vector<dbuskit::Value> args;
};

class DbusMock {
 public:
  // `template_name` is a template of python3-dbusmock or the path of a template file; returns once
  // `bus_name` has an owner.
  static basekit::Result<std::unique_ptr<DbusMock>> Start(const PrivateBus& bus, const std::string& template_name,
                                                          const std::string& bus_name);
  static basekit::Result<std::unique_ptr<DbusMock>> Bluez(const PrivateBus& bus);
  static basekit::Result<std::unique_ptr<DbusMock>> Systemd(const PrivateBus& bus);
  static basekit::Result<std::unique_ptr<DbusMock>> ConnmanWifi(const PrivateBus& bus);
  ~DbusMock();

  const std::string& BusName() const { return bus_name_; }
  // A call of any method of the mock, from the kit's own connection.
  basekit::Result<std::vector<dbuskit::Value>> Call(const std::string& path, const std::string& interface,
                                                    const std::string& method,
                                                    const std::vector<dbuskit::Value>& args = {});
  // Adds a method whose Python code runs in the mock (`args` holds the arguments, `ret` the answer,
  // `self.connection` the mock's own connection).
  basekit::Result<void> AddMethod(const std::string& path, const std::string& interface, const std::string& name,
                                  const std::string& in_signature, const std::string& out_signature,
                                  const std::string& code);
  // Changes properties (a{sv}) and sends PropertiesChanged.
  basekit::Result<void> UpdateProperties(const std::string& path, const std::string& interface,
                                         const dbuskit::Value& properties);
  basekit::Result<void> EmitSignal(const std::string& path, const std::string& interface, const std::string& name,
                                   const std::string& signature, const std::vector<dbuskit::Value>& args);
  basekit::Result<std::vector<MockCall>> GetCalls(const std::string& path);
  std::string Log() const;

 private:
  DbusMock() = default;

  progtest::TempFolder folder_{"buspeers_dbusmock"};
  std::string bus_name_;
  std::unique_ptr<progtest::Program> mock_;
  std::unique_ptr<dbuskit::Bus> connection_;
};

}  // namespace buspeers
