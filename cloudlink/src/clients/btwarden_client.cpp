#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "clients/service_clients.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"

namespace cloudlink {

namespace pb = ::btwarden;

struct BTWardenClient::Stub {
  std::unique_ptr<pb::BTWarden::Stub> bluetooth;
};

BTWardenClient::BTWardenClient(const std::string& address, basekit::Logger& log)
    : log_(log), stub_(std::make_unique<Stub>(Stub{pb::BTWarden::NewStub(rpc::Dial(address))})) {}

BTWardenClient::~BTWardenClient() = default;

basekit::Result<BluetoothAdapter> BTWardenClient::GetAdapterStatus() {
  auto reply = rpc::Call(*stub_->bluetooth, &pb::BTWarden::Stub::GetAdapterStatus, pb::EmptyRequest(), kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get bluetooth adapter status : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  return BluetoothAdapter{
      .Name = reply->name(), .Alias = reply->alias(), .Powered = reply->powered(), .Discoverable = reply->discoverable()};
}

basekit::Result<void> BTWardenClient::SetDiscoverable(bool discoverable) {
  const auto method = discoverable ? &pb::BTWarden::Stub::DiscoverableOn : &pb::BTWarden::Stub::DiscoverableOff;
  auto reply = rpc::Call(*stub_->bluetooth, method, pb::EmptyRequest(), kCallDeadline);
  if (!reply) log_.Error("Cannot set bluetooth discoverable state : %+v", reply.error());
  return rpc::Outcome(reply);
}

basekit::Result<void> BTWardenClient::SetAlias(const std::string& alias) {
  pb::SetAliasRequest request;
  request.set_alias(alias);
  auto reply = rpc::Call(*stub_->bluetooth, &pb::BTWarden::Stub::SetAlias, request, kCallDeadline);
  if (!reply) log_.Error("Cannot set bluetooth alias to %s : %+v", alias, reply.error());
  return rpc::Outcome(reply);
}

std::unique_ptr<BTWardenClient> NewBTWardenClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<BTWardenClient>(address, log);
  log.Info("Built new BTWarden client");
  return client;
}

}  // namespace cloudlink
