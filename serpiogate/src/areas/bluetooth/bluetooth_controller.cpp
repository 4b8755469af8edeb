#include "areas/bluetooth/bluetooth_controller.h"

#include <string>

#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::bluetooth {

using namespace route_calls;
using namespace route_docs;

BluetoothController::BluetoothController() = default;
BluetoothController::~BluetoothController() = default;

basekit::Result<void> BluetoothController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineBluetoothRecords(router);
  const CallsOf of(service_);
  auto legacy = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));
  Register(v2, {
      {"GET", "/adapter", of(&BluetoothService::GetAdapter),
       Get("The Bluetooth adapter's status and settings", {}, "data.BluetoothAdapterResponse")},
      {"PUT", "/adapter", of(&BluetoothService::SetAdapter, Body<BluetoothAdapterDto>()),
       WithBody(Put("Changes the given settings, in a fixed order; those before a refused one stay changed", {}),
                "data.BluetoothAdapterDto")},
      {"GET", "/devices", of(&BluetoothService::ListDevices),
       Get("The known devices", {}, "data.BluetoothDeviceResponseList")},
      {"DELETE", "/devices", of(&BluetoothService::Forget, QueryText("mac")),
       Put("Forgets the device of \"mac\", or every device without it", {Query("mac", "the device's address")})},
  });

  notifications_ = StartRelayHub(32, router.Log());
  service_.RelayNotifications(*notifications_);
  legacy.GET("/ws/notification", notifications_->Route(),
             Websocket("The Bluetooth manager's notifications",
                       "Each frame is one notification; Content is the manager's text as sent (the PIN always empty).",
                       R"({"Hostname":"amp-1","MessageType":"adapterchange","Content":"{\"Name\":\"vantrel-amp\",)"
                       R"(\"Mac\":\"00:1A:7D:DA:71:13\",\"Powered\":true,\"Pairable\":true,\"Discoverable\":false,)"
                       R"(\"Alias\":\"Vantrel amplifier\",\"IsDongle\":false,\"AlwaysDiscoverable\":false,)"
                       R"(\"SecurePairing\":true,\"Password\":\"\",\"DiscoverableTimeout\":0}"})"));
  return {};
}

}  // namespace serpiogate::bluetooth
