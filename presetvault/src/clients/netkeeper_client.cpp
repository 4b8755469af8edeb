/*
 * Turns requests about technologies, the access point and the Ethernet service into calls on two
 * gRPC services that share one channel. Each call runs on stubs from Refreshed(), and most results
 * are reduced to success or error. Switching Ethernet to DHCP takes two calls in order: the
 * service id is looked up first, then used in the configuration request.
 */
#include "clients/netkeeper_client.h"

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/call.h"
#include "netservices.grpc.pb.h"
#include "technology.grpc.pb.h"

namespace presetvault {

namespace pb = ::netkeeper;
using Empty = google::protobuf::Empty;
using ServicesStub = pb::ServiceManager::Stub;
using TechnologiesStub = pb::TechnologyManager::Stub;

struct NetkeeperClient::Stubs {
  // Both stubs are made from the member, as `over` is already moved from; channel must therefore
  // stay declared first.
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)),
        services(pb::ServiceManager::NewStub(channel)),
        technologies(pb::TechnologyManager::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::ServiceManager::Stub> services;
  std::unique_ptr<pb::TechnologyManager::Stub> technologies;
};

namespace {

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
  pb::TechnologyName request;
  request.set_name(name);
  // Both branches must have the same member-pointer type, so this works only while Enable and
  // Disable share their request and reply types.
  const auto method = on ? &TechnologiesStub::Enable : &TechnologiesStub::Disable;
  return Outcome(Call(*connection_.Refreshed()->technologies, method, request));
}

basekit::Result<void> NetkeeperClient::APPower(bool on, const APInfo& info) {
  // Held in a local so that whichever call follows keeps its stubs and channel alive until it
  // returns.
  auto stubs = connection_.Refreshed();
  if (on) return Outcome(Call(*stubs->technologies, &TechnologiesStub::EnableAPMode, Properties(info)));
  return Outcome(Call(*stubs->technologies, &TechnologiesStub::DisableAPMode, Empty()));
}

basekit::Result<void> NetkeeperClient::SetAPInfo(const APInfo& info) {
  return Outcome(Call(*connection_.Refreshed()->technologies, &TechnologiesStub::SetAPInfo, Properties(info)));
}

// Two different failures give "" with an error: the list call failed, or it worked but held no
// matching service. Callers must test ok() rather than the value.
Defaulted<std::string> NetkeeperClient::GetEthernetServiceID() {
  auto reply = Call(*connection_.Refreshed()->services, &ServicesStub::ListServices, Empty());
  if (!reply) {
    log_.Error("Cannot get list of network services : %+v", reply.error());
    return {"", reply.error()};
  }
  for (const pb::Service& service : reply->services()) {
    // The match is case-sensitive and the first hit wins: for types "wifi", "ethernet", "ethernet"
    // the second entry's id is returned.
    if (service.type() == "ethernet") return {service.id()};
  }
  log_.Error("Cannot find an ethernet interface");
  return {"", basekit::Error("cannot find an ethernet interface")};
}

basekit::Result<void> NetkeeperClient::EnableEthernetDHCP() {
  auto id = GetEthernetServiceID();
  // The lookup has already logged its failure, so the error is only passed on and no configuration
  // request is sent.
  if (!id.ok()) return basekit::Fail(*id.error);
  pb::SetIPv4ConfigSettings request;  // every other field at its default: the method is DHCP
  request.set_id(id.value);
  auto reply = Call(*connection_.Refreshed()->services, &ServicesStub::SetIPv4Config, request);
  if (!reply) log_.Error("Cannot enable DHCP mode on ethernet interface %s : %+v", id.value, reply.error());
  return Outcome(reply);
}

std::unique_ptr<NetkeeperClient> NewNetkeeperClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<NetkeeperClient>(std::move(address), log);
  log.Info("Built new Netkeeper client");
  return client;
}

}  // namespace presetvault
