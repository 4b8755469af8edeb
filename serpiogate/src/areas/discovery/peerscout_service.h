#pragma once
// The gateway's side of the discovery service, reached under the address key "PEERSCOUT": the
// amplifiers found on the local network, the discovery settings, and the stream of the found list
// relayed to browsers. The gateway keeps no state; a failed call gives its status text.

#include <memory>
#include <string>

#include "areas/discovery/records.h"
#include "basekit/error.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::discovery {

class PeerscoutService {
 public:
  PeerscoutService();
  ~PeerscoutService();
  PeerscoutService(const PeerscoutService&) = delete;
  PeerscoutService& operator=(const PeerscoutService&) = delete;

  // Connects to the address of "PEERSCOUT"; fails only when the address table has none.
  basekit::Result<void> Init();

  // Keeps the discovery stream open (5 s after a failed open, at once after its end) and hands each
  // list, as {"Devices":[...]}, to the hub; the stream waits for each hand-over. Stops with the
  // service.
  void RelayDiscovered(WebsocketGateway& hub);

  basekit::Result<DiscoveredDevicesResponse> Discovered();
  basekit::Result<PeerscoutSettingsResponse> GetSettings();
  // The three fields as given, unchecked.
  basekit::Result<void> SetSettings(const PeerscoutSettingsDto& settings);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::discovery
