#include "network/netkeeper_client.h"

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "netservices.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "technology.grpc.pb.h"

namespace cloudlink {

namespace pb = ::netkeeper;
using Empty = google::protobuf::Empty;

struct NetkeeperClient::Stubs {
  explicit Stubs(const std::shared_ptr<grpc::Channel>& channel)
      : services(pb::ServiceManager::NewStub(channel)), technologies(pb::TechnologyManager::NewStub(channel)) {}
  std::unique_ptr<pb::ServiceManager::Stub> services;
  std::unique_ptr<pb::TechnologyManager::Stub> technologies;
};

namespace {

NetworkInfo InfoOf(const pb::Service& service) {
  return {.MAC = service.ethernet().address(),
          .Ip = service.ipv4().address(),
          .Netmask = service.ipv4().netmask(),
          .Method = service.ipv4().method()};
}

}  // namespace

NetkeeperClient::NetkeeperClient(const std::string& address, basekit::Logger& log)
    : log_(log), stubs_(std::make_unique<Stubs>(rpc::Dial(address))) {}

NetkeeperClient::~NetkeeperClient() = default;

basekit::Result<void> NetkeeperClient::SetHostname(const std::string& hostname) {
  if (auto valid = CheckHostname(hostname); !valid) return valid;
  pb::Hostname request;
  request.set_hostname(hostname);
  auto reply = rpc::Call(*stubs_->services, &pb::ServiceManager::Stub::SetHostname, request, kCallDeadline);
  if (!reply) log_.Error("Cannot set hostname to %s : %+v", hostname, reply.error());
  return rpc::Outcome(reply);
}

namespace {

basekit::Result<pb::Services> ListServices(pb::ServiceManager::Stub& stub, basekit::Logger& log) {
  auto reply = rpc::Call(stub, &pb::ServiceManager::Stub::ListServices, Empty(), kCallDeadline);
  if (!reply) log.Error("Cannot list network services : %+v", reply.error());
  return reply;
}

}  // namespace

basekit::Result<NetworkInfo> NetkeeperClient::GetEthernetInfo() {
  auto services = ListServices(*stubs_->services, log_);
  if (!services) return std::unexpected(services.error());
  for (const pb::Service& service : services->services()) {
    if (service.type() == "ethernet") return InfoOf(service);
  }
  return basekit::Fail("ethernet service not found");
}

basekit::Result<NetworkInfo> NetkeeperClient::GetWifiInfo() {
  auto services = ListServices(*stubs_->services, log_);
  if (!services) return std::unexpected(services.error());
  for (const pb::Service& service : services->services()) {
    if (service.type() == "wifi" && service.state() == "ready") return InfoOf(service);
  }
  return basekit::Fail("wifi service not found");
}

basekit::Result<WifiState> NetkeeperClient::GetWifiState() {
  auto technologies =
      rpc::Call(*stubs_->technologies, &pb::TechnologyManager::Stub::ListTechnologies, Empty(), kCallDeadline);
  if (!technologies) return std::unexpected(technologies.error());
  for (const pb::Technology& technology : technologies->technologies()) {
    if (technology.name() != "WiFi") continue;
    return WifiState{.Power = technology.powered(),
                     .Mode = technology.tethering() ? "hotspot" : "client",
                     .APName = technology.tethering_identifier()};
  }
  return basekit::Fail("wifi service not found");
}

std::unique_ptr<NetkeeperClient> NewNetkeeperClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<NetkeeperClient>(address, log);
  log.Info("Built new Netkeeper client");
  return client;
}

}  // namespace cloudlink
