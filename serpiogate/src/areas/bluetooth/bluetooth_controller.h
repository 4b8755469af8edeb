#pragma once
// The Bluetooth area (key "bluetooth"): the adapter, its settings and the known devices under
// /v2/bluetooth, and the manager's notifications relayed to browsers on /bluetooth/ws/notification
// (the only route under /bluetooth).

#include <memory>
#include <string_view>

#include "areas/bluetooth/bluetooth_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace bluetooth {

class BluetoothController : public Controller {
 public:
  BluetoothController();
  ~BluetoothController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> notifications_;
  BluetoothService service_;  // after the hub: its relay stops before the hub goes
};

}  // namespace bluetooth
}  // namespace serpiogate
