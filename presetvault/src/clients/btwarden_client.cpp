#include "clients/btwarden_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "rpc/status.h"

namespace presetvault {

namespace pb = ::btwarden;

struct BtwardenClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), bluetooth(pb::BTWarden::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::BTWarden::Stub> bluetooth;
};

namespace {

basekit::Result<void> Done(const grpc::Status& status) {
  if (!status.ok()) return basekit::Fail(rpc::ToError(status));
  return {};
}

pb::Boolean Flag(bool on) {
  pb::Boolean flag;
  flag.set_value(on);
  return flag;
}

}  // namespace

// The Bluetooth manager's refresh line is a warning, the others' an info line.
BtwardenClient::BtwardenClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kWarning, log) {}

BtwardenClient::~BtwardenClient() = default;

basekit::Result<void> BtwardenClient::SetAlias(const std::string& alias) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::SetAliasRequest request;
  request.set_alias(alias);
  pb::ActionResponse reply;
  if (auto status = stubs->bluetooth->SetAlias(&context, request, &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot set bluetooth alias %s : %+v", alias, error);
    return basekit::Fail(error);
  }
  return {};
}

Defaulted<std::string> BtwardenClient::GetAlias() {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::AdapterStatus reply;
  if (auto status = stubs->bluetooth->GetAdapterStatus(&context, pb::EmptyRequest(), &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot get bluetooth adapter status : %+v", error);
    return {"", error};
  }
  return {reply.alias()};
}

basekit::Result<void> BtwardenClient::SetPowerOnBoot(bool on) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::EmptyRequest reply;
  return Done(stubs->bluetooth->SetPowerOnBoot(&context, Flag(on), &reply));
}

basekit::Result<void> BtwardenClient::SetDiscoverableOnBoot(bool on) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::EmptyRequest reply;
  return Done(stubs->bluetooth->SetDiscoverableOnBoot(&context, Flag(on), &reply));
}

basekit::Result<void> BtwardenClient::SetAlwaysDiscoverable(bool on) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::ActionResponse reply;
  return Done(stubs->bluetooth->SetAlwaysDiscoverable(&context, Flag(on), &reply));
}

basekit::Result<void> BtwardenClient::SetSecurePairing(bool on) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::ActionResponse reply;
  return Done(stubs->bluetooth->SetSecurePairing(&context, Flag(on), &reply));
}

basekit::Result<void> BtwardenClient::SetPassword(const std::string& password) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::StringMsg request;
  request.set_value(password);
  pb::ActionResponse reply;
  return Done(stubs->bluetooth->SetPassword(&context, request, &reply));
}

std::unique_ptr<BtwardenClient> NewBtwardenClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<BtwardenClient>(std::move(address), log);
  log.Info("Built new BTWarden client");
  return client;
}

}  // namespace presetvault
