#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "netservices.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "src/deadline.h"
#include "src/services.h"
#include "technology.grpc.pb.h"

namespace oscbridge {
namespace {

using Technologies = netkeeper::TechnologyManager::Stub;
using Services = netkeeper::ServiceManager::Stub;

netkeeper::TechnologyName Technology(const char* name) {
  netkeeper::TechnologyName request;
  request.set_name(name);
  return request;
}

}  // namespace

struct NetworkService::Stubs {
  explicit Stubs(const std::string& address)
      : channel(rpc::Dial(address)),
        technologies(netkeeper::TechnologyManager::NewStub(channel)),
        services(netkeeper::ServiceManager::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;  // both services on one connection
  std::unique_ptr<Technologies> technologies;
  std::unique_ptr<Services> services;
};

NetworkService::NetworkService(const std::string& address, basekit::Logger& log) : stubs_(std::make_unique<Stubs>(address)) {
  log.Info("Built new Network service");
}

NetworkService::~NetworkService() = default;

basekit::Result<void> NetworkService::SetHostname(const std::string& name) {
  netkeeper::Hostname request;
  request.set_hostname(name);
  return rpc::Outcome(rpc::Call(*stubs_->services, &Services::SetHostname, request, OperationDeadline()));
}

basekit::Result<void> NetworkService::SetWifiPower(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->technologies, on ? &Technologies::Enable : &Technologies::Disable,
                                Technology("WiFi"), OperationDeadline()));
}

basekit::Result<void> NetworkService::SetEthernetPower(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->technologies, on ? &Technologies::Enable : &Technologies::Disable,
                                Technology("Wired"), OperationDeadline()));
}

basekit::Result<void> NetworkService::SetWifiMode(std::int32_t mode) {
  const auto deadline = OperationDeadline();
  if (mode == 0) {
    return rpc::Outcome(rpc::Call(*stubs_->technologies, &Technologies::DisableAPMode, google::protobuf::Empty(), deadline));
  }
  // The access point's parameters are read under a deadline of their own, inside the operation's.
  const auto read_deadline = std::min(deadline, OperationDeadline());
  auto properties = rpc::Call(*stubs_->technologies, &Technologies::GetAPWifiInfo, google::protobuf::Empty(), read_deadline);
  if (!properties) return std::unexpected(properties.error());
  return rpc::Outcome(rpc::Call(*stubs_->technologies, &Technologies::EnableAPMode, *properties, deadline));
}

}  // namespace oscbridge
