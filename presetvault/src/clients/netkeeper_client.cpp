#include "clients/netkeeper_client.h"

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "netservices.grpc.pb.h"
#include "rpc/status.h"
#include "technology.grpc.pb.h"

namespace presetvault {

namespace pb = ::netkeeper;
using Empty = google::protobuf::Empty;

struct NetkeeperClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)),
        services(pb::ServiceManager::NewStub(channel)),
        technologies(pb::TechnologyManager::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::ServiceManager::Stub> services;
  std::unique_ptr<pb::TechnologyManager::Stub> technologies;
};

namespace {

basekit::Result<void> Done(const grpc::Status& status) {
  if (!status.ok()) return basekit::Fail(rpc::ToError(status));
  return {};
}

pb::APProperties Properties(const NetkeeperClient::APInfo& info) {
  pb::APProperties properties;
  properties.set_name(info.Name);
  properties.set_pwd(info.Pwd);
  properties.set_prefix(info.Prefix);
  return properties;
}

}  // namespace

NetkeeperClient::NetkeeperClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kInfo, log) {}

NetkeeperClient::~NetkeeperClient() = default;

basekit::Result<void> NetkeeperClient::SetTechnology(const std::string& name, bool on) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::TechnologyName request;
  request.set_name(name);
  Empty reply;
  return Done(on ? stubs->technologies->Enable(&context, request, &reply)
                 : stubs->technologies->Disable(&context, request, &reply));
}

basekit::Result<void> NetkeeperClient::APPower(bool on, const APInfo& info) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  Empty reply;
  if (on) return Done(stubs->technologies->EnableAPMode(&context, Properties(info), &reply));
  return Done(stubs->technologies->DisableAPMode(&context, Empty(), &reply));
}

basekit::Result<void> NetkeeperClient::SetAPInfo(const APInfo& info) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  Empty reply;
  return Done(stubs->technologies->SetAPInfo(&context, Properties(info), &reply));
}

Defaulted<std::string> NetkeeperClient::GetEthernetServiceID() {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::Services reply;
  if (auto status = stubs->services->ListServices(&context, Empty(), &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot get list of network services : %+v", error);
    return {"", error};
  }
  for (const pb::Service& service : reply.services()) {
    if (service.type() == "ethernet") return {service.id()};
  }
  log_.Error("Cannot find an ethernet interface");
  return {"", basekit::Error("cannot find an ethernet interface")};
}

basekit::Result<void> NetkeeperClient::EnableEthernetDHCP() {
  auto id = GetEthernetServiceID();
  if (!id.ok()) return basekit::Fail(*id.error);
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::SetIPv4ConfigSettings request;  // every other field at its default: the method is DHCP
  request.set_id(id.value);
  Empty reply;
  if (auto status = stubs->services->SetIPv4Config(&context, request, &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot enable DHCP mode on ethernet interface %s : %+v", id.value, error);
    return basekit::Fail(error);
  }
  return {};
}

std::unique_ptr<NetkeeperClient> NewNetkeeperClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<NetkeeperClient>(std::move(address), log);
  log.Info("Built new Netkeeper client");
  return client;
}

}  // namespace presetvault
