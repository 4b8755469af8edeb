#include "areas/bluetooth/bluetooth_service.h"

#include "frame/client.h"
#include "frame/partial_update.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "jsontext/writer.h"
#include "ws/relay.h"

namespace serpiogate::bluetooth {
namespace {

using Stub = btwarden::BTWarden::Stub;
using btwarden::EmptyRequest;

// Only whether the call succeeded counts.
template <class Reply>
basekit::Result<void> Done(const basekit::Result<Reply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

btwarden::Boolean Flag(bool value) {
  btwarden::Boolean flag;
  flag.set_value(value);
  return flag;
}

}  // namespace

struct BluetoothService::Impl {
  std::unique_ptr<Stub> stub;
  std::unique_ptr<StreamRelay<btwarden::BluetoothNotification>> relay;  // last: stops first

  // One rpc whose request is `request`, its reply only a success.
  template <class Req, class Rep>
  basekit::Result<void> Act(grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Rep*), const Req& request) {
    return Done(UnaryCall(*stub, method, request));
  }
  // The rpc of `on` or of `off`.
  basekit::Result<void> Switch(bool value,
                               grpc::Status (Stub::*on)(grpc::ClientContext*, const EmptyRequest&, btwarden::ActionResponse*),
                               grpc::Status (Stub::*off)(grpc::ClientContext*, const EmptyRequest&, btwarden::ActionResponse*)) {
    return Act(value ? on : off, EmptyRequest());
  }
};

BluetoothService::BluetoothService() : impl_(std::make_unique<Impl>()) {}

BluetoothService::~BluetoothService() { impl_->relay.reset(); }

basekit::Result<void> BluetoothService::Init() {
  auto channel = ConnectService("BLUETOOTH");
  if (!channel) return std::unexpected(channel.error());
  impl_->stub = btwarden::BTWarden::NewStub(*channel);
  return {};
}

void BluetoothService::RelayNotifications(WebsocketGateway& hub) {
  Stub* stub = impl_->stub.get();
  impl_->relay = std::make_unique<StreamRelay<btwarden::BluetoothNotification>>(
      [stub](grpc::ClientContext* context) { return stub->NotificationStream(context, EmptyRequest()); },
      [](const btwarden::BluetoothNotification& n) {
        return jsontext::Marshal(
            BluetoothNotification{.Hostname = n.hostname(), .MessageType = n.messagetype(), .Content = n.content()});
      },
      hub, StreamRelay<btwarden::BluetoothNotification>::Options{.name = "NotificationStream"});
}

basekit::Result<BluetoothAdapterResponse> BluetoothService::GetAdapter() {
  auto status = UnaryCall(*impl_->stub, &Stub::GetAdapterStatus, EmptyRequest());
  if (!status) return std::unexpected(status.error());
  auto power = UnaryCall(*impl_->stub, &Stub::GetPowerOnBoot, EmptyRequest());
  if (!power) return std::unexpected(power.error());
  auto discoverable = UnaryCall(*impl_->stub, &Stub::GetDiscoberableOnBoot, EmptyRequest());
  if (!discoverable) return std::unexpected(discoverable.error());
  return BluetoothAdapterResponse{.Name = status->name(),
                                  .Mac = status->mac(),
                                  .Alias = status->alias(),
                                  .Powered = status->powered(),
                                  .Pairable = status->pairable(),
                                  .Discoverable = status->discoverable(),
                                  .IsDongle = status->isdongle(),
                                  .AutoPower = power->value(),
                                  .AutoDiscoverable = discoverable->value(),
                                  .SecurePairing = status->securepairing(),
                                  .AlwaysDiscoverable = status->alwaysdiscoverable(),
                                  .Password = status->password()};
}

basekit::Result<void> BluetoothService::SetAdapter(const BluetoothAdapterDto& change) {
  Impl& c = *impl_;
  return ApplyGiven(
      Given(change.Alias,
            [&c](const std::string& alias) {
              btwarden::SetAliasRequest request;
              request.set_alias(alias);
              return c.Act(&Stub::SetAlias, request);
            }),
      Given(change.Powered, [&c](bool on) { return c.Switch(on, &Stub::PowerOn, &Stub::PowerOff); }),
      Given(change.Pairable, [&c](bool on) { return c.Switch(on, &Stub::PairableOn, &Stub::PairableOff); }),
      Given(change.Discoverable, [&c](bool on) { return c.Switch(on, &Stub::DiscoverableOn, &Stub::DiscoverableOff); }),
      Given(change.AutoPower, [&c](bool on) { return c.Act(&Stub::SetPowerOnBoot, Flag(on)); }),
      Given(change.AutoDiscoverable, [&c](bool on) { return c.Act(&Stub::SetDiscoverableOnBoot, Flag(on)); }),
      Given(change.SecurePairing, [&c](bool on) { return c.Act(&Stub::SetSecurePairing, Flag(on)); }),
      Given(change.AlwaysDiscoverable, [&c](bool on) { return c.Act(&Stub::SetAlwaysDiscoverable, Flag(on)); }),
      Given(change.Password, [&c](const std::string& password) {
        btwarden::StringMsg request;
        request.set_value(password);
        return c.Act(&Stub::SetPassword, request);
      }));
}

basekit::Result<std::vector<BluetoothDeviceResponse>> BluetoothService::ListDevices() {
  auto reply = UnaryCall(*impl_->stub, &Stub::ListDevices, EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  std::vector<BluetoothDeviceResponse> devices;
  devices.reserve(reply->devices_size());
  for (const auto& d : reply->devices()) {
    devices.push_back(
        {.Name = d.name(), .Mac = d.mac(), .Paired = d.paired(), .Trusted = d.trusted(), .Connected = d.connected()});
  }
  return devices;
}

basekit::Result<void> BluetoothService::Forget(const std::string& mac) {
  if (mac.empty()) return impl_->Act(&Stub::RemoveAllDevices, EmptyRequest());
  btwarden::RemoveDeviceRequest request;
  request.set_address(mac);
  return impl_->Act(&Stub::RemoveDevice, request);
}

}  // namespace serpiogate::bluetooth
