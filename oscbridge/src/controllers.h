#pragma once
// The controllers: the routes of each service, registered in the order the controllers are built
// (Bluetooth, device presets, DSP and microcontroller, network, player, system). A handler converts
// the first argument, calls its operation and, on success, replies once with its own address; a
// failure at any step sends nothing and logs nothing.

#include <memory>

#include "src/dsp_scheme.h"
#include "src/reply.h"
#include "src/routes.h"
#include "src/services.h"

namespace oscbridge {

struct Controllers {
  std::unique_ptr<BluetoothService> bluetooth;
  std::unique_ptr<DevicePresetsService> presets;
  std::unique_ptr<BoardhalService> boardhal;
  DspScheme scheme;
  std::unique_ptr<NetworkService> network;
  std::unique_ptr<PlayerService> player;
  std::unique_ptr<SystemService> system;
};

void RegisterBluetoothRoutes(RouteTable& routes, BluetoothService& service, Replier& reply);
void RegisterPresetRoutes(RouteTable& routes, DevicePresetsService& service, Replier& reply);
// The DSP routes of the scheme, then the microcontroller's.
void RegisterBoardhalRoutes(RouteTable& routes, const DspScheme& scheme, BoardhalService& service, Replier& reply);
void RegisterDspRoutes(RouteTable& routes, const DspScheme& scheme, BoardhalService& service, Replier& reply);
void RegisterNetworkRoutes(RouteTable& routes, NetworkService& service, Replier& reply);
void RegisterPlayerRoutes(RouteTable& routes, PlayerService& service, Replier& reply);
void RegisterSystemRoutes(RouteTable& routes, SystemService& service, Replier& reply);

// Every controller's routes, in order.
void RegisterRoutes(RouteTable& routes, Controllers& controllers, Replier& reply);

// A time-zone database name: an ASCII letter, then only letters, digits and / _ - +.
bool IsZoneName(std::string_view zone);

}  // namespace oscbridge
