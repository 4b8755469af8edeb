#include "network/netwarden_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "netwarden.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"

namespace cloudlink {

namespace pb = ::netwarden;

struct NetwardenClient::Stubs {
  explicit Stubs(const std::shared_ptr<grpc::Channel>& channel) : netwarden(pb::NetwardenService::NewStub(channel)) {}
  std::unique_ptr<pb::NetwardenService::Stub> netwarden;
};

NetwardenClient::NetwardenClient(const std::string& address, basekit::Logger& log)
    : log_(log), stubs_(std::make_unique<Stubs>(rpc::Dial(address))) {}

NetwardenClient::~NetwardenClient() = default;

basekit::Result<void> NetwardenClient::SetHostname(const std::string& hostname) {
  if (auto valid = CheckHostname(hostname); !valid) return valid;
  pb::Hostname request;
  request.set_hostname(hostname);
  auto reply = rpc::Call(*stubs_->netwarden, &pb::NetwardenService::Stub::SetHostname, request, kCallDeadline);
  if (!reply) log_.Error("Cannot set hostname to %s : %+v", hostname, reply.error());
  return rpc::Outcome(reply);
}

basekit::Result<NetworkInfo> NetwardenClient::GetEthernetInfo() {
  auto services =
      rpc::Call(*stubs_->netwarden, &pb::NetwardenService::Stub::ListServices, pb::EmptyMessage(), kCallDeadline);
  if (!services) {
    log_.Error("Cannot list network services : %+v", services.error());
    return std::unexpected(services.error());
  }
  for (const pb::Service& service : services->services()) {
    if (service.name() != "lan3" || service.ipv4().addresses().empty()) continue;
    const pb::IPv4Address& first = service.ipv4().addresses(0);
    return NetworkInfo{.MAC = service.ethernet().address(),
                       .Ip = first.address(),
                       .Netmask = first.netmask(),
                       .Method = service.ethernet().method()};
  }
  return NetworkInfo{};
}

basekit::Result<NetworkInfo> NetwardenClient::GetWifiInfo() { return NetworkInfo{}; }

basekit::Result<WifiState> NetwardenClient::GetWifiState() { return WifiState{.Power = false, .Mode = "client"}; }

std::unique_ptr<NetwardenClient> NewNetwardenClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<NetwardenClient>(address, log);
  log.Info("Built new Netwarden client");
  return client;
}

}  // namespace cloudlink
