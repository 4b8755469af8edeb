#include "areas/mender/upkeeper_service.h"

#include "frame/client.h"
#include "upkeeper.grpc.pb.h"

namespace serpiogate::mender {
namespace {

using Stub = upkeeperproto::UpkeeperService::Stub;
using upkeeperproto::EmptyMessage;

SystemVersionResponse Versions(const upkeeperproto::VersionInfo& info) {
  return {.OsVersion = info.osversion(), .MicroVersion = info.microversion(), .DSPVersion = info.dspversion()};
}

template <class Reply, class Pick>
auto Picked(basekit::Result<Reply>&& reply, Pick pick) -> basekit::Result<decltype(pick(*reply))> {
  if (!reply) return std::unexpected(reply.error());
  return pick(*reply);
}

template <class Reply>
basekit::Result<void> Done(const basekit::Result<Reply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

bool CanUpdate(const upkeeperproto::UpdateStatus& status) { return status.canupdate(); }

}  // namespace

struct UpkeeperService::Client {
  std::unique_ptr<Stub> stub;

  template <class Req, class Rep>
  basekit::Result<Rep> Call(grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Rep*), const Req& request) {
    return UnaryCall(*stub, method, request);
  }
  template <class Rep>
  basekit::Result<Rep> Call(grpc::Status (Stub::*method)(grpc::ClientContext*, const EmptyMessage&, Rep*)) {
    return UnaryCall(*stub, method, EmptyMessage());
  }
};

UpkeeperService::UpkeeperService() = default;
UpkeeperService::~UpkeeperService() = default;

basekit::Result<void> UpkeeperService::Init() {
  auto channel = ConnectService("UPKEEPER");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{upkeeperproto::UpkeeperService::NewStub(*channel)});
  return {};
}

basekit::Result<void> UpkeeperService::DoUpdate() { return Done(client_->Call(&Stub::DoUpdate)); }

basekit::Result<SystemVersionResponse> UpkeeperService::CurrentVersion() {
  return Picked(client_->Call(&Stub::CurrentVersion), Versions);
}

basekit::Result<SystemVersionResponse> UpkeeperService::NextVersion() {
  return Picked(client_->Call(&Stub::NextVersion), Versions);
}

basekit::Result<bool> UpkeeperService::CheckUpdateViaUSB() {
  return Picked(client_->Call(&Stub::CheckUpdateViaUSB), CanUpdate);
}

basekit::Result<void> UpkeeperService::DoUpdateViaUSB() { return Done(client_->Call(&Stub::DoUpdateViaUSB)); }

basekit::Result<bool> UpkeeperService::IsUpdating() {
  return Picked(client_->Call(&Stub::IsUpdating), [](const upkeeperproto::BooleanResponse& r) { return r.value(); });
}

basekit::Result<std::int32_t> UpkeeperService::DeploySize() {
  return Picked(client_->Call(&Stub::DeploySize), [](const upkeeperproto::DownloadInfo& r) { return r.size(); });
}

basekit::Result<upkeeperproto::StringResponse> UpkeeperService::ArtifactProvides() {
  return client_->Call(&Stub::ArtifactProvides);
}

basekit::Result<void> UpkeeperService::DeployDownload() { return Done(client_->Call(&Stub::DeployDownload)); }

basekit::Result<bool> UpkeeperService::IsDeployDownloaded() {
  return Picked(client_->Call(&Stub::IsDeployDownloaded), CanUpdate);
}

basekit::Result<void> UpkeeperService::AbortDeployDownload() {
  return Done(client_->Call(&Stub::AbortDeployDownload));
}

basekit::Result<void> UpkeeperService::InstallLatestFirmware() {
  return Done(client_->Call(&Stub::InstallLatestFirmware));
}

basekit::Result<void> UpkeeperService::InstallFirmware(const std::string& micro, const std::string& dsp) {
  upkeeperproto::VersionInfo firmware;
  firmware.set_microversion(micro);
  firmware.set_dspversion(dsp);
  return Done(client_->Call(&Stub::InstallFirmware, firmware));
}

basekit::Result<bool> UpkeeperService::IsAuthenticated() {
  return Picked(client_->Call(&Stub::IsAuthenticated), CanUpdate);
}

basekit::Result<EmptyMessage> UpkeeperService::SendInventory() { return client_->Call(&Stub::SendInventory); }

basekit::Result<upkeeperproto::TokenResponse> UpkeeperService::GetDeviceToken() {
  return client_->Call(&Stub::GetDeviceToken);
}

basekit::Result<upkeeperproto::StringResponse> UpkeeperService::GetServerDomain() {
  return client_->Call(&Stub::GetServerDomain);
}

MenderStatusResponse UpkeeperService::GetMender_v2() {
  MenderStatusResponse status;
  if (auto domain = GetServerDomain()) status.Domain = domain->content();
  if (auto token = GetDeviceToken()) status.Token = {.Token = token->token(), .Created = token->created()};
  if (auto authenticated = IsAuthenticated()) status.Authenticated = *authenticated;
  if (auto version = CurrentVersion()) status.Version = std::move(*version);
  if (auto updating = IsUpdating()) status.Updating = *updating;
  return status;
}

basekit::Result<VersionSizeResponse> UpkeeperService::GetMenderOta_v2() {
  auto next = NextVersion();
  if (!next) return std::unexpected(next.error());
  return VersionSizeResponse{.Version = next->OsVersion, .Size = DeploySize().value_or(0)};
}

basekit::Result<VersionSizeResponse> UpkeeperService::GetMenderUsb_v2() {
  auto on_drive = CheckUpdateViaUSB();
  if (!on_drive) return std::unexpected(on_drive.error());
  if (!*on_drive) return VersionSizeResponse{};
  auto provides = ArtifactProvides();
  return VersionSizeResponse{.Version = provides ? provides->content() : "Unknown"};
}

basekit::Result<void> UpkeeperService::PutFirmware_v2(const FirmwareInstallDto& firmware) {
  if (firmware.Micro && firmware.DSP) return InstallFirmware(*firmware.Micro, *firmware.DSP);
  return InstallLatestFirmware();
}

}  // namespace serpiogate::mender
