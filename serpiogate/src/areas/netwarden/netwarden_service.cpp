#include "areas/netwarden/netwarden_service.h"

#include <grpcpp/grpcpp.h>

#include "frame/client.h"
#include "frame/marshal_proto.h"
#include "netwarden.grpc.pb.h"
#include "ws/relay.h"

namespace serpiogate::netwarden_area {

using Stub = netwarden::NetwardenService::Stub;
using netwarden::EmptyMessage;

struct NetwardenService::Impl {
  std::unique_ptr<Stub> stub;
  std::unique_ptr<StreamRelay<netwarden::Services>> services_relay;  // last: they stop first
  std::unique_ptr<StreamRelay<netwarden::Technologies>> technologies_relay;
};

namespace {


template <class Reply>
basekit::Result<void> Done(const basekit::Result<Reply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace

NetwardenService::NetwardenService() : impl_(std::make_unique<Impl>()) {}

NetwardenService::~NetwardenService() {
  impl_->technologies_relay.reset();
  impl_->services_relay.reset();
}

basekit::Result<void> NetwardenService::Init() {
  auto connected = ConnectService("NETWARDEN");
  if (!connected) return std::unexpected(connected.error());
  impl_->stub = netwarden::NetwardenService::NewStub(*connected);
  return {};
}

void NetwardenService::RelayServices(WebsocketGateway& hub) {
  auto* stub = impl_->stub.get();
  impl_->services_relay = std::make_unique<StreamRelay<netwarden::Services>>(
      [stub](grpc::ClientContext* context) { return stub->ServicesStream(context, EmptyMessage()); },
      [](const netwarden::Services& list) { return DirectProto(list); }, hub,
      StreamRelay<netwarden::Services>::Options{.stream_capacity = 0, .name = "ServicesStream"});
}

void NetwardenService::RelayTechnologies(WebsocketGateway& hub) {
  auto* stub = impl_->stub.get();
  impl_->technologies_relay = std::make_unique<StreamRelay<netwarden::Technologies>>(
      [stub](grpc::ClientContext* context) { return stub->TechnologiesStream(context, EmptyMessage()); },
      [](const netwarden::Technologies& list) { return DirectProto(list); }, hub,
      StreamRelay<netwarden::Technologies>::Options{.stream_capacity = 0, .name = "TechnologiesStream"});
}

basekit::Result<netwarden::Technologies> NetwardenService::ListTechnologies() {
  return UnaryCall(*impl_->stub, &Stub::ListTechnologies, EmptyMessage());
}

basekit::Result<netwarden::Services> NetwardenService::ListServices() {
  return UnaryCall(*impl_->stub, &Stub::ListServices, EmptyMessage());
}

basekit::Result<void> NetwardenService::Connect(const netwarden::Service& service) {
  return Done(UnaryCall(*impl_->stub, &Stub::Connect, service));
}

basekit::Result<void> NetwardenService::Disconnect(const netwarden::Service& service) {
  return Done(UnaryCall(*impl_->stub, &Stub::Disconnect, service));
}

basekit::Result<void> NetwardenService::ClearSecrets(const netwarden::Service& service) {
  return Done(UnaryCall(*impl_->stub, &Stub::ClearSecrets, service));
}

basekit::Result<void> NetwardenService::Scan() { return Done(UnaryCall(*impl_->stub, &Stub::Scan, EmptyMessage())); }

basekit::Result<netwarden::Hostname> NetwardenService::GetHostname() {
  return UnaryCall(*impl_->stub, &Stub::GetHostname, EmptyMessage());
}

basekit::Result<void> NetwardenService::SetHostname(const std::string& hostname) {
  netwarden::Hostname request;
  request.set_hostname(hostname);
  return Done(UnaryCall(*impl_->stub, &Stub::SetHostname, request));
}

basekit::Result<void> NetwardenService::BridgeAdd() { return Done(UnaryCall(*impl_->stub, &Stub::BridgeAdd, EmptyMessage())); }

basekit::Result<void> NetwardenService::BridgeRemove() {
  return Done(UnaryCall(*impl_->stub, &Stub::BridgeRemove, EmptyMessage()));
}

basekit::Result<void> NetwardenService::GatewayAdd() {
  return Done(UnaryCall(*impl_->stub, &Stub::GatewayAdd, EmptyMessage()));
}

basekit::Result<void> NetwardenService::GatewayRemove() {
  return Done(UnaryCall(*impl_->stub, &Stub::GatewayRemove, EmptyMessage()));
}

basekit::Result<void> NetwardenService::Reset() { return Done(UnaryCall(*impl_->stub, &Stub::Reset, EmptyMessage())); }

basekit::Result<void> NetwardenService::LinkLocal(bool on) {
  netwarden::Boolean request;
  request.set_value(on);
  return Done(UnaryCall(*impl_->stub, &Stub::LinkLocal, request));
}

}  // namespace serpiogate::netwarden_area
