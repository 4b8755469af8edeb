#include "areas/network/netkeeper_service.h"

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>

#include "frame/client.h"
#include "frame/marshal_proto.h"
#include "frame/partial_update.h"
#include "netservices.grpc.pb.h"
#include "technology.grpc.pb.h"
#include "ws/relay.h"

namespace serpiogate::network {

using Services = netkeeper::ServiceManager::Stub;
using Technologies = netkeeper::TechnologyManager::Stub;
using Empty = google::protobuf::Empty;

struct NetkeeperService::Impl {
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<Services> services;
  std::unique_ptr<Technologies> technologies;
  std::unique_ptr<StreamRelay<netkeeper::Services>> services_relay;  // last: they stop first
  std::unique_ptr<StreamRelay<netkeeper::Technologies>> technologies_relay;
};

namespace {

template <class Reply>
basekit::Result<void> Done(const basekit::Result<Reply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

netkeeper::TechnologyName Named(const std::string& name) {
  netkeeper::TechnologyName request;
  request.set_name(name);
  return request;
}

netkeeper::DisconnectParams Id(const std::string& id) {
  netkeeper::DisconnectParams request;
  request.set_id(id);
  return request;
}

netkeeper::APProperties AccessPoint(const std::string& name, const std::string& password, const std::string& prefix) {
  netkeeper::APProperties request;
  request.set_name(name);
  request.set_pwd(password);
  request.set_prefix(prefix);
  return request;
}

constexpr const char* kWired = "Wired";
constexpr const char* kWifi = "WiFi";

}  // namespace

netkeeper::SetIPv4ConfigSettings::Method MethodOf(const std::string& text) {
  using Settings = netkeeper::SetIPv4ConfigSettings;
  if (text == "off") return Settings::OFF;
  if (text == "auto") return Settings::AUTO;
  if (text == "manual") return Settings::MANUAL;
  return Settings::DHCP;
}

NetkeeperService::NetkeeperService() : impl_(std::make_unique<Impl>()) {}

NetkeeperService::~NetkeeperService() {
  impl_->technologies_relay.reset();
  impl_->services_relay.reset();
}

basekit::Result<void> NetkeeperService::Init() {
  auto connected = ConnectService("NETKEEPER");
  if (!connected) return std::unexpected(connected.error());
  impl_->channel = std::move(*connected);
  impl_->services = netkeeper::ServiceManager::NewStub(impl_->channel);
  impl_->technologies = netkeeper::TechnologyManager::NewStub(impl_->channel);
  return {};
}

void NetkeeperService::RelayServices(WebsocketGateway& hub) {
  auto* stub = impl_->services.get();
  impl_->services_relay = std::make_unique<StreamRelay<netkeeper::Services>>(
      [stub](grpc::ClientContext* context) { return stub->SubscribeServices(context, Empty()); },
      [](const netkeeper::Services& list) { return DirectProto(list); }, hub,
      StreamRelay<netkeeper::Services>::Options{.stream_capacity = 0, .name = "SubscribeServices"});
}

void NetkeeperService::RelayTechnologies(WebsocketGateway& hub) {
  auto* stub = impl_->technologies.get();
  impl_->technologies_relay = std::make_unique<StreamRelay<netkeeper::Technologies>>(
      [stub](grpc::ClientContext* context) { return stub->SubscribeTechnologies(context, Empty()); },
      [](const netkeeper::Technologies& list) { return DirectProto(list); }, hub,
      StreamRelay<netkeeper::Technologies>::Options{.stream_capacity = 0, .name = "SubscribeTechnologies"});
}

basekit::Result<netkeeper::Services> NetkeeperService::ListServices() {
  return UnaryCall(*impl_->services, &Services::ListServices, Empty());
}

basekit::Result<void> NetkeeperService::Connect(const std::string& id, const std::string& password) {
  netkeeper::ConnectionParams request;
  request.set_id(id);
  request.set_password(password);
  return Done(UnaryCall(*impl_->services, &Services::Connect, request));
}

basekit::Result<void> NetkeeperService::Disconnect(const std::string& id) {
  return Done(UnaryCall(*impl_->services, &Services::Disconnect, Id(id)));
}

basekit::Result<void> NetkeeperService::Remove(const std::string& id) {
  return Done(UnaryCall(*impl_->services, &Services::Remove, Id(id)));
}

basekit::Result<void> NetkeeperService::SetIPv4Config(const std::string& id, const std::string& method,
                                                      const std::string& address, const std::string& netmask,
                                                      const std::string& gateway, const std::vector<std::string>& dns) {
  netkeeper::SetIPv4ConfigSettings request;
  request.set_id(id);
  request.set_method(MethodOf(method));
  request.set_address(address);
  request.set_netmask(netmask);
  request.set_gateway(gateway);
  for (const auto& server : dns) request.add_dns(server);
  return Done(UnaryCall(*impl_->services, &Services::SetIPv4Config, request));
}

basekit::Result<netkeeper::Hostname> NetkeeperService::GetHostname() {
  return UnaryCall(*impl_->services, &Services::GetHostname, Empty());
}

basekit::Result<void> NetkeeperService::SetHostname(const std::string& hostname) {
  netkeeper::Hostname request;
  request.set_hostname(hostname);
  return Done(UnaryCall(*impl_->services, &Services::SetHostname, request));
}

basekit::Result<netkeeper::Technologies> NetkeeperService::ListTechnologies() {
  return UnaryCall(*impl_->technologies, &Technologies::ListTechnologies, Empty());
}

basekit::Result<void> NetkeeperService::Enable(const std::string& technology) {
  return Done(UnaryCall(*impl_->technologies, &Technologies::Enable, Named(technology)));
}

basekit::Result<void> NetkeeperService::Disable(const std::string& technology) {
  return Done(UnaryCall(*impl_->technologies, &Technologies::Disable, Named(technology)));
}

basekit::Result<void> NetkeeperService::Scan() { return Done(UnaryCall(*impl_->technologies, &Technologies::Scan, Empty())); }

basekit::Result<void> NetkeeperService::EnableAPMode(const std::string& name, const std::string& password,
                                                     const std::string& prefix) {
  return Done(UnaryCall(*impl_->technologies, &Technologies::EnableAPMode, AccessPoint(name, password, prefix)));
}

basekit::Result<void> NetkeeperService::DisableAPMode() {
  return Done(UnaryCall(*impl_->technologies, &Technologies::DisableAPMode, Empty()));
}

basekit::Result<netkeeper::APProperties> NetkeeperService::GetAPInfo() {
  return UnaryCall(*impl_->technologies, &Technologies::GetAPWifiInfo, Empty());
}

basekit::Result<void> NetkeeperService::SetAPInfo(const std::string& name, const std::string& password,
                                                  const std::string& prefix) {
  return Done(UnaryCall(*impl_->technologies, &Technologies::SetAPInfo, AccessPoint(name, password, prefix)));
}

basekit::Result<netkeeper::MacAddresses> NetkeeperService::GetMACAddresses() {
  return UnaryCall(*impl_->technologies, &Technologies::GetMACAddresses, Empty());
}

basekit::Result<bool> NetkeeperService::GetIPv4Forwarding() {
  auto reply = UnaryCall(*impl_->technologies, &Technologies::GetIpv4Forwarding, netkeeper::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

basekit::Result<void> NetkeeperService::SetIPv4Forwarding(bool on) {
  netkeeper::Boolean request;
  request.set_value(on);
  return Done(UnaryCall(*impl_->technologies, &Technologies::SetIpv4Forwarding, request));
}

basekit::Result<void> NetkeeperService::PutWifiTechnology_v2(bool on) { return on ? Enable(kWifi) : Disable(kWifi); }

basekit::Result<void> NetkeeperService::PutEthernetTechnology_v2(bool on) {
  return on ? Enable(kWired) : Disable(kWired);
}

basekit::Result<void> NetkeeperService::PutAPMode_v2(const APModeStatusDto& status) {
  return ApplyGiven(Given(status.Enabled, [this](bool on) { return on ? EnableAPMode({}, {}, {}) : DisableAPMode(); }),
                    Given(status.Settings, [this](const APModeSettingsDto& settings) {
                      return SetAPInfo(settings.Name, settings.Password, settings.Prefix);
                    }));
}

basekit::Result<std::vector<NetworkInterfaceResponse>> NetkeeperService::GetNetworkInterfaces_v2() {
  auto reply = GetMACAddresses();
  if (!reply) return std::unexpected(reply.error());
  std::vector<NetworkInterfaceResponse> interfaces;
  interfaces.reserve(static_cast<std::size_t>(reply->macs_size()));
  for (const auto& mac : reply->macs()) {
    interfaces.push_back({.Name = mac.name(), .Mac = mac.hardwareaddr(), .Rx = mac.rxmb(), .Tx = mac.txmb()});
  }
  return interfaces;
}

}  // namespace serpiogate::network
