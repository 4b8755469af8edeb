#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "clients/service_clients.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "upkeeper.grpc.pb.h"

namespace cloudlink {

namespace pb = ::upkeeperproto;
using Updater = pb::UpkeeperService::Stub;

struct UpkeeperClient::Stub {
  std::unique_ptr<Updater> updates;
};

UpkeeperClient::UpkeeperClient(const std::string& address, basekit::Logger& log)
    : log_(log), stub_(std::make_unique<Stub>(Stub{pb::UpkeeperService::NewStub(rpc::Dial(address))})) {}

UpkeeperClient::~UpkeeperClient() = default;

basekit::Result<std::string> UpkeeperClient::GetVersion() {
  auto version = rpc::Call(*stub_->updates, &Updater::CurrentVersion, pb::EmptyMessage(), kCallDeadline);
  if (!version) {
    log_.Error("Cannot get OS version : %+v", version.error());
    return std::unexpected(version.error());
  }
  return version->osversion();
}

basekit::Result<std::string> UpkeeperClient::GetAvailableVersion() {
  auto version = rpc::Call(*stub_->updates, &Updater::NextVersion, pb::EmptyMessage(), kCallDeadline);
  if (!version) {
    log_.Error("Cannot get available OS version : %+v", version.error());
    return std::unexpected(version.error());
  }
  return version->osversion();
}

basekit::Result<bool> UpkeeperClient::IsDeployDownloaded() {
  auto status = rpc::Call(*stub_->updates, &Updater::IsDeployDownloaded, pb::EmptyMessage(), kCallDeadline);
  if (!status) {
    log_.Error("Cannot check if deploy has been downloaded : %+v", status.error());
    return std::unexpected(status.error());
  }
  return status->canupdate();
}

basekit::Result<void> UpkeeperClient::DownloadUpdate() {
  auto started = rpc::Call(*stub_->updates, &Updater::DeployDownload, pb::EmptyMessage(), kCallDeadline);
  if (!started) log_.Error("Cannot start deploy download : %+v", started.error());
  return rpc::Outcome(started);
}

basekit::Result<void> UpkeeperClient::InstallUpdate() {
  if (!IsDeployDownloaded().value_or(false)) return basekit::Fail("OTA package not downloaded");
  auto started = rpc::Call(*stub_->updates, &Updater::DoUpdate, pb::EmptyMessage(), kCallDeadline);
  if (!started) log_.Error("Cannot start update process : %+v", started.error());
  return rpc::Outcome(started);
}

std::unique_ptr<UpkeeperClient> NewUpkeeperClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<UpkeeperClient>(address, log);
  log.Info("Built new Upkeeper client");
  return client;
}

}  // namespace cloudlink
