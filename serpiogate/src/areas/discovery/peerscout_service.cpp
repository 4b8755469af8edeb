#include "areas/discovery/peerscout_service.h"

#include "frame/client.h"
#include "jsontext/writer.h"
#include "peerscout.grpc.pb.h"
#include "ws/relay.h"

namespace serpiogate::discovery {
namespace {

using Stub = peerscout::PeerscoutService::Stub;

// One record per found device, in the service's order; none gives [].
DiscoveredDevicesResponse Devices(const peerscout::DiscoveryResult& result) {
  DiscoveredDevicesResponse devices;
  devices.Devices.reserve(result.devices_size());
  for (const auto& d : result.devices()) {
    devices.Devices.push_back({.Hostname = d.hostname(),
                               .Ip = d.ip(),
                               .Interface = d.interface(),
                               .Port = d.port(),
                               .Model = d.model(),
                               .Version = d.version(),
                               .Serial = d.serial(),
                               .InChannels = d.inchannels(),
                               .OutChannels = d.outchannels()});
  }
  return devices;
}

}  // namespace

struct PeerscoutService::Impl {
  std::unique_ptr<Stub> stub;
  std::unique_ptr<StreamRelay<peerscout::DiscoveryResult>> relay;  // last: stops first
};

PeerscoutService::PeerscoutService() : impl_(std::make_unique<Impl>()) {}

PeerscoutService::~PeerscoutService() { impl_->relay.reset(); }

basekit::Result<void> PeerscoutService::Init() {
  auto channel = ConnectService("PEERSCOUT");
  if (!channel) return std::unexpected(channel.error());
  impl_->stub = peerscout::PeerscoutService::NewStub(*channel);
  return {};
}

void PeerscoutService::RelayDiscovered(WebsocketGateway& hub) {
  Stub* stub = impl_->stub.get();
  impl_->relay = std::make_unique<StreamRelay<peerscout::DiscoveryResult>>(
      [stub](grpc::ClientContext* context) { return stub->SubscribeDiscovered(context, peerscout::EmptyMessage()); },
      [](const peerscout::DiscoveryResult& result) { return jsontext::Marshal(Devices(result)); }, hub,
      StreamRelay<peerscout::DiscoveryResult>::Options{.name = "SubscribeDiscovered"});
}

basekit::Result<DiscoveredDevicesResponse> PeerscoutService::Discovered() {
  auto reply = UnaryCall(*impl_->stub, &Stub::Discovered, peerscout::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return Devices(*reply);
}

basekit::Result<PeerscoutSettingsResponse> PeerscoutService::GetSettings() {
  auto reply = UnaryCall(*impl_->stub, &Stub::GetSettings, peerscout::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return PeerscoutSettingsResponse{
      .Running = reply->running(), .ServiceString = reply->servicestring(), .Timeout = reply->timeout()};
}

basekit::Result<void> PeerscoutService::SetSettings(const PeerscoutSettingsDto& settings) {
  peerscout::Settings request;
  request.set_running(settings.Running);
  request.set_servicestring(settings.ServiceString);
  request.set_timeout(settings.Timeout);
  auto reply = UnaryCall(*impl_->stub, &Stub::SetSettings, request);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace serpiogate::discovery
