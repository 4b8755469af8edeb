#include "src/bridge.h"

#include "basekit/logger.h"
#include "src/dsp_scheme.h"

namespace oscbridge {

basekit::Result<std::unique_ptr<Bridge>> Bridge::Create(const BridgeSettings& settings, Replier& reply,
                                                         basekit::Clock& clock, basekit::Logger& log) {
  std::unique_ptr<Bridge> bridge(new Bridge());
  Controllers& c = bridge->controllers_;
  c.bluetooth = std::make_unique<BluetoothService>(settings.peers.bluetooth, log);
  c.presets = std::make_unique<DevicePresetsService>(settings.peers.presets, log);
  auto scheme = LoadDsp(settings.scheme);
  if (!scheme) return std::unexpected(scheme.error());
  c.scheme = std::move(*scheme);
  c.boardhal = std::make_unique<BoardhalService>(settings.peers.hal, log);
  c.network = std::make_unique<NetworkService>(settings.peers.network, log);
  c.player = std::make_unique<PlayerService>(settings.peers.player, log);
  auto system = SystemService::Create(settings.system);
  if (!system) return std::unexpected(system.error());
  c.system = std::move(*system);
  RegisterRoutes(bridge->routes_, c, reply);
  bridge->dispatcher_ = std::make_unique<Dispatcher>(bridge->routes_, clock, log, settings.dispatcher);
  bridge->dispatcher_->Start();
  return bridge;
}

}  // namespace oscbridge
