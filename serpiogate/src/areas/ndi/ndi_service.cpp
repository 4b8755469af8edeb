#include "areas/ndi/ndi_service.h"

#include "frame/client.h"
#include "ndi-proto.grpc.pb.h"

namespace serpiogate::ndi {
namespace {

using Stub = ndiproto::NdiService::Stub;

NdiSourceResponse Source(const ndiproto::NdiSource& source) {
  return {.Ip = source.ip(), .Id = source.id(), .Name = source.name()};
}

basekit::Result<void> Done(const basekit::Result<ndiproto::EmptyMessage>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace

struct NdiService::Client {
  std::unique_ptr<Stub> stub;
};

NdiService::NdiService() = default;
NdiService::~NdiService() = default;

basekit::Result<void> NdiService::Init() {
  auto channel = ConnectService("NDI");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{ndiproto::NdiService::NewStub(*channel)});
  return {};
}

basekit::Result<NdiStatusResponse> NdiService::GetStatus() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetStatus, ndiproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  NdiStatusResponse status;
  status.Running = reply->running();
  status.Find = reply->find();
  status.Connected = reply->connected();
  status.AvailableSources.reserve(reply->availablesources_size());
  for (const auto& source : reply->availablesources()) status.AvailableSources.push_back(Source(source));
  if (reply->has_connectedsource()) status.ConnectedSource = Source(reply->connectedsource());
  return status;
}

basekit::Result<void> NdiService::SetRunning(bool running) {
  ndiproto::Boolean request;
  request.set_value(running);
  return Done(UnaryCall(*client_->stub, &Stub::SetRunning, request));
}

basekit::Result<void> NdiService::Connect(const std::string& id) {
  ndiproto::String request;
  request.set_value(id);
  return Done(UnaryCall(*client_->stub, &Stub::Connect, request));
}

basekit::Result<void> NdiService::Disconnect() {
  return Done(UnaryCall(*client_->stub, &Stub::Disconnect, ndiproto::EmptyMessage()));
}

}  // namespace serpiogate::ndi
