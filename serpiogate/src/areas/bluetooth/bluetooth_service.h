#pragma once
// The gateway's side of the Bluetooth manager, reached under the address key "BLUETOOTH": the
// adapter's status and settings, the known devices, forgetting them, and the manager's
// notifications relayed to browsers. The gateway keeps no state; a failed call gives its status
// text, and the replies' Result flags are not looked at.

#include <memory>
#include <string>
#include <vector>

#include "areas/bluetooth/records.h"
#include "basekit/error.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::bluetooth {

class BluetoothService {
 public:
  BluetoothService();
  ~BluetoothService();
  BluetoothService(const BluetoothService&) = delete;
  BluetoothService& operator=(const BluetoothService&) = delete;

  // Connects to the address of "BLUETOOTH"; fails only when the address table has none.
  basekit::Result<void> Init();

  // Keeps the notification stream open (5 s after a failed open, at once after its end) and hands
  // each notification to the hub; the stream waits for each hand-over. Stops with the service.
  void RelayNotifications(WebsocketGateway& hub);

  // The status, then the two start-up flags; the first failure is the result.
  basekit::Result<BluetoothAdapterResponse> GetAdapter();
  // The given settings in a fixed order, whatever the body's key order; the first failing call
  // stops the change, and what was applied before it stays applied.
  basekit::Result<void> SetAdapter(const BluetoothAdapterDto& change);
  basekit::Result<std::vector<BluetoothDeviceResponse>> ListDevices();
  // Forgets the device of this address, or every device when `mac` is empty.
  basekit::Result<void> Forget(const std::string& mac);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::bluetooth
