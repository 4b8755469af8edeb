#pragma once
// The three kernel requests on Bluetooth adapters behind one interface: how many adapters there
// are, and bringing adapter N up or down. Two ways to serve them:
//   KernelHci   raw HCI sockets (HCIGETDEVLIST, HCIDEVUP, HCIDEVDOWN), as on the board;
//   BusHci      BlueZ's objects: the adapters the object manager lists, up and down through Powered,
//               for machines whose kernel has no Bluetooth (tests, the development stack).

#include <memory>

#include "basekit/error.h"

namespace dbuskit {
class Bus;
}

namespace btwarden {

class HciDevices {
 public:
  virtual ~HciDevices() = default;
  virtual basekit::Result<int> Count() = 0;
  virtual basekit::Result<void> Up(int id) = 0;
  virtual basekit::Result<void> Down(int id) = 0;
};

std::unique_ptr<HciDevices> KernelHci();
// The bus must outlive the object.
std::unique_ptr<HciDevices> BusHci(dbuskit::Bus& bus);

// "hci3" and "/org/bluez/hci3".
std::string AdapterName(int id);
std::string AdapterPath(int id);

}  // namespace btwarden
