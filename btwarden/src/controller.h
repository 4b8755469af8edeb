#pragma once
// The Bluetooth controller: the manager's only way to the adapter. The server reaches it through
// this interface; the real controller is built by CreateController (bluez_controller.h), the null
// controller stands in until one has been built.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "src/records.h"

namespace basekit {
class Logger;
}

namespace btwarden {

class BTController {
 public:
  virtual ~BTController() = default;

  // Sets the notification's host name and hands it to every stream client.
  virtual void BroadcastNotification(Notice notice) = 0;
  virtual void DeleteClientChannel(int id) = 0;
  virtual basekit::Result<Status> GetAdapterStatus() = 0;
  virtual bool GetAlwaysDiscoverable() = 0;
  virtual int GetDiscoverableTime() = 0;
  virtual std::string GetPassword() = 0;
  virtual bool GetSecurePairing() = 0;
  virtual basekit::Result<std::vector<Device>> ListDevices() = 0;
  virtual basekit::Result<void> PowerOff() = 0;
  virtual basekit::Result<void> PowerOn() = 0;
  virtual basekit::Result<void> RemoveAllDevices() = 0;
  virtual basekit::Result<void> RemoveDevice(const std::string& address) = 0;
  // The "adapterchange" notification of the current status (the PIN empty).
  virtual Notice ReturnAdapterStatusNotification() = 0;
  virtual basekit::Result<void> SetAlias(const std::string& alias) = 0;
  virtual basekit::Result<void> SetAlwaysDiscoverable(bool on) = 0;
  virtual basekit::Result<void> SetDefaultController(int id) = 0;
  virtual basekit::Result<void> SetDiscoverableOff() = 0;
  virtual basekit::Result<void> SetDiscoverableOn() = 0;
  virtual basekit::Result<void> SetPairableOff() = 0;
  virtual basekit::Result<void> SetPairableOn() = 0;
  virtual basekit::Result<void> SetPassword(const std::string& password) = 0;
  virtual basekit::Result<void> SetSecurePairing(bool on) = 0;
  virtual basekit::Result<void> UpdateControllersID() = 0;
};

// The status the null controller reports: Name and Alias "Unknown", everything else empty.
Status UnknownStatus();
std::shared_ptr<BTController> NullController();

// The system's host name, or "unknown".
std::string HostnameOrUnknown(basekit::Logger* log = nullptr);

}  // namespace btwarden
