#include "areas/systemhand/systemhand_service.h"

#include "frame/client.h"
#include "systemhand.grpc.pb.h"

namespace serpiogate::systemhand {
namespace {

using Stub = systemhandproto::SystemhandService::Stub;

basekit::Result<void> Done(const basekit::Result<systemhandproto::EmptyMessage>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace

struct SystemhandService::Client {
  std::unique_ptr<Stub> stub;
};

SystemhandService::SystemhandService() = default;
SystemhandService::~SystemhandService() = default;

basekit::Result<void> SystemhandService::Init() {
  auto channel = ConnectService("SYSTEMHAND");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{systemhandproto::SystemhandService::NewStub(*channel)});
  return {};
}

basekit::Result<SmbConfigurationResponse> SystemhandService::GetSmbConfiguration() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetSmbConfiguration, systemhandproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return SmbConfigurationResponse{.User = reply->user(), .Password = reply->password(), .Domain = reply->domain(),
                                  .RemotePath = reply->remotepath(), .AutoMount = reply->automount()};
}

basekit::Result<void> SystemhandService::SetSmbConfiguration(const SmbConfigurationDto& configuration) {
  systemhandproto::SmbConfiguration request;
  request.set_user(configuration.User);
  request.set_password(configuration.Password);
  request.set_domain(configuration.Domain);
  request.set_remotepath(configuration.RemotePath);
  request.set_automount(configuration.AutoMount);
  return Done(UnaryCall(*client_->stub, &Stub::SetSmbConfiguration, request));
}

basekit::Result<void> SystemhandService::SmbMount() {
  return Done(UnaryCall(*client_->stub, &Stub::SmbMount, systemhandproto::EmptyMessage()));
}

basekit::Result<void> SystemhandService::SmbUmount() {
  return Done(UnaryCall(*client_->stub, &Stub::SmbUmount, systemhandproto::EmptyMessage()));
}

basekit::Result<SmbStatusResponse> SystemhandService::SmbStatus() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetSmbStatus, systemhandproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return SmbStatusResponse{.Mounted = reply->mounted(), .MountPoint = reply->mountpoint()};
}

}  // namespace serpiogate::systemhand
