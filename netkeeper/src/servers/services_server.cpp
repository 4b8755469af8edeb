#include "src/servers/services_server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>

#include "basekit/files.h"
#include "basekit/text.h"
#include "netservices.grpc.pb.h"
#include "rpc/status.h"
#include "src/connman/operations.h"

namespace netkeeperd::servers {
namespace {

using namespace std::chrono_literals;
using google::protobuf::Empty;
using netkeeper::SetIPv4ConfigSettings;

const std::vector<std::string> kDefaultDNS = {"8.8.8.8", "8.8.4.4"};

bool ValidateIP(const std::string& address) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, address.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// Dotted IPv4 only: an address that parses and has no ":".
bool ValidateIPv4(const std::string& address) { return ValidateIP(address) && address.find(':') == std::string::npos; }

std::optional<std::string> MatchIPv4(int method) {
  switch (method) {
    case SetIPv4ConfigSettings::DHCP: return "dhcp";
    case SetIPv4ConfigSettings::MANUAL: return "manual";
    case SetIPv4ConfigSettings::AUTO: return "auto";
    case SetIPv4ConfigSettings::OFF: return "off";
    default: return std::nullopt;
  }
}

std::string MethodName(int method) {
  return SetIPv4ConfigSettings::Method_IsValid(method) ? SetIPv4ConfigSettings::Method_Name(method) : std::to_string(method);
}

std::string ListText(const std::vector<std::string>& list) { return "[" + basekit::Join(list, " ") + "]"; }

}  // namespace

class ServiceManagerServer::Handlers final : public netkeeper::ServiceManager::Service {
 public:
  Handlers(Shared shared, HostnameOptions options)
      : shared_(shared),
        cache_(shared.cache),
        log_(shared.log),
        options_(std::move(options)),
        boardhal_(options_.boardhal_address, shared.log),
        restarter_([] { return dbuskit::Bus::System(); }, shared.clock, shared.log) {}

  grpc::Status ListServices(grpc::ServerContext*, const Empty*, netkeeper::Services* reply) override {
    *reply = cache_.ServicesSnapshot();
    return grpc::Status::OK;
  }

  grpc::Status SubscribeServices(grpc::ServerContext* context, const Empty*,
                                 grpc::ServerWriter<netkeeper::Services>* writer) override {
    auto queue = cache_.SubscribeSvcs();
    const auto end = [&](grpc::Status status) {
      cache_.UnsubscribeSvcs(queue);
      return status;
    };
    for (;;) {
      if (context->IsCancelled()) {
        log_.Debug("context canceled");
        return end(grpc::Status(grpc::StatusCode::CANCELLED, "context canceled"));
      }
      auto services = queue->ReceiveFor(kStreamPoll, shared_.daemon);
      if (services) {
        if (!writer->Write(*services)) {
          log_.Warning("could not send update, removing services subscription");
          return end(grpc::Status(grpc::StatusCode::UNAVAILABLE, "could not send update"));
        }
        continue;
      }
      if (shared_.daemon.stop_requested()) {
        log_.Info("Got shutdown signal, removing services subscription");
        return end(grpc::Status::OK);
      }
      if (services.error() == basekit::ChannelError::kClosed) {
        return end(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "subscriber fell too far behind"));
      }
      if (context->IsCancelled()) {
        log_.Info("Got done signal, removing services subscription");
        return end(grpc::Status::OK);
      }
    }
  }

  grpc::Status Connect(grpc::ServerContext*, const netkeeper::ConnectionParams* request, Empty*) override {
    const std::string& id = request->id();
    log_.Info("Connecting service %s ...", id);
    auto service = Lookup(id);
    if (!service) return NotFound(id);
    if (basekit::ToLower(service->message.type()) == "wifi") {
      // Joining a network ends access-point mode first; then a fresh scan lets ConnMan see the network.
      std::optional<connman::TechnologyRecord> wifi;
      {
        std::lock_guard lock(cache_.Lock());
        if (auto* found = cache_.Techs().FindByName("WiFi"); found != nullptr) wifi = *found;
      }
      if (wifi) {
        connman::TechnologyCalls calls(cache_.bus(), *wifi, log_);
        (void)calls.DisableTethering();
        shared_.clock.SleepFor(1s, shared_.daemon);
        (void)calls.Scan();
        shared_.clock.SleepFor(1s, shared_.daemon);
      }
    }
    if (auto connected = connman::ServiceCalls(cache_.bus(), *service, log_).Connect(cache_.agent(), request->password());
        !connected) {
      const std::string text = basekit::Format("cannot connect to service %s : %+v", id, connected.error());
      log_.Error("%s", text);
      return grpc::Status(grpc::StatusCode::INTERNAL, text);
    }
    return grpc::Status::OK;
  }

  grpc::Status Disconnect(grpc::ServerContext*, const netkeeper::DisconnectParams* request, Empty*) override {
    const std::string& id = request->id();
    log_.Info("Disconnecting service %s ...", id);
    auto service = Lookup(id);
    if (!service) return NotFound(id);
    if (auto done = connman::ServiceCalls(cache_.bus(), *service, log_).Disconnect(); !done) {
      log_.Error("cannot disconnect from service %s : %+v", id, done.error());
      return grpc::Status(grpc::StatusCode::INTERNAL, done.error().Text());
    }
    return grpc::Status::OK;
  }

  grpc::Status Remove(grpc::ServerContext*, const netkeeper::DisconnectParams* request, Empty*) override {
    const std::string& id = request->id();
    auto service = Lookup(id);
    if (!service) return NotFound(id);
    if (auto done = connman::ServiceCalls(cache_.bus(), *service, log_).Remove(); !done) {
      log_.Error("cannot remove service %s : %+v", id, done.error());
      return grpc::Status(grpc::StatusCode::INTERNAL, done.error().Text());
    }
    return grpc::Status::OK;
  }

  grpc::Status SetIPv4Config(grpc::ServerContext*, const SetIPv4ConfigSettings* request, Empty*) override {
    const std::string& id = request->id();
    log_.Info("setting IPv4 configuration on %s ...", id);
    log_.Info("method : %s, address : %s, gateway : %s, netmask : %s", MethodName(request->method()), request->address(),
              request->gateway(), request->netmask());
    if (!Lookup(id)) return NotFound(id);
    const auto method = MatchIPv4(request->method());
    if (!method) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "Invalid method");
    if (*method == "manual" && !ValidateIP(request->address())) {
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "Invalid ip");
    }

    // The request goes into the cached record before ConnMan answers; what it held is kept, so that a
    // refusal, which ConnMan signals with nothing, leaves the cache as the device is.
    std::optional<netkeeper::IPv4Config> before;
    {
      std::lock_guard lock(cache_.Lock());
      auto* record = cache_.Services().FindByPath(PathOf(id));
      if (record == nullptr) return NotFound(id);
      if (record->message.has_ipv4_configuration()) before = record->message.ipv4_configuration();
      auto* config = record->message.mutable_ipv4_configuration();
      config->set_address(request->address());
      config->set_gateway(request->gateway());
      config->set_netmask(request->netmask());
      config->set_method(*method);
    }
    if (*method == "manual") {
      std::vector<std::string> dns;
      for (const auto& entry : request->dns()) {
        if (ValidateIPv4(entry)) {
          dns.push_back(entry);
        } else {
          log_.Warning("Passed DNS address is not valid and will be skipped : %s", entry);
        }
      }
      if (dns.empty()) dns = kDefaultDNS;
      log_.Info("method is manual, setting dns servers to : %+v", ListText(dns));
      auto service = StoreNameservers(id, dns);
      if (service) {
        if (auto applied = connman::ServiceCalls(cache_.bus(), *service, log_).ApplyDNS(); !applied) {
          log_.Error("error applying dns servers to service %s : %+v", service->message.name(), applied.error());
        }
      }
    } else if (*method == "dhcp") {
      if (auto service = StoreNameservers(id, {})) (void)connman::ServiceCalls(cache_.bus(), *service, log_).ApplyDNS();
    }
    auto service = Lookup(id);
    if (!service) return NotFound(id);
    if (auto applied = connman::ServiceCalls(cache_.bus(), *service, log_).ApplyIPv4(); !applied) {
      log_.Error("cannot set IPv4 configuration : %+v", applied.error());
      std::lock_guard lock(cache_.Lock());
      if (auto* record = cache_.Services().FindByPath(PathOf(id)); record != nullptr) {
        if (before) {
          *record->message.mutable_ipv4_configuration() = *before;
        } else {
          record->message.clear_ipv4_configuration();
        }
      }
      return grpc::Status(grpc::StatusCode::INTERNAL, applied.error().Text());
    }
    if (basekit::ToLower(id).find("wifi") != std::string::npos) {
      (void)shared_.conf.SetWifiMethod(*method);
    } else {
      (void)shared_.conf.SetEthMethod(*method);
    }
    return grpc::Status::OK;
  }

  grpc::Status GetHostname(grpc::ServerContext*, const Empty*, netkeeper::Hostname* reply) override {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return rpc::Unknown(basekit::Error(basekit::ErrnoText(errno)));
    reply->set_hostname(name);
    return grpc::Status::OK;
  }

  grpc::Status SetHostname(grpc::ServerContext*, const netkeeper::Hostname* request, Empty*) override {
    const std::string& name = request->hostname();
    if (auto valid = IsValidHostname(name); !valid) return rpc::Unknown(valid.error());
    if (::sethostname(name.data(), name.size()) != 0) {
      const basekit::Error error(basekit::ErrnoText(errno));
      log_.Error("cannot set hostname: %+v", error);
      return rpc::Unknown(error);
    }
    if (auto handed = boardhal_.SetHostname(name); !handed.ok()) {
      log_.Error("cannot write hostname to configuration file : %+v", rpc::StatusText(handed));
      return handed;
    }
    if (auto written = basekit::Write(options_.file, name); !written) {
      log_.Error("cannot write hostname to %s : %+v", options_.file, written.error());
      return rpc::Unknown(written.error());
    }
    restarter_.Restart();
    return grpc::Status::OK;
  }

 private:
  static std::string PathOf(const std::string& id) { return "/net/connman/service/" + id; }

  // A copy of the cached service, taken under the lock.
  std::optional<connman::ServiceRecord> Lookup(const std::string& id) {
    std::lock_guard lock(cache_.Lock());
    auto* record = cache_.Services().FindByPath(PathOf(id));
    if (record == nullptr) return std::nullopt;
    return *record;
  }

  grpc::Status NotFound(const std::string& id) {
    const std::string text = basekit::Format("service %s not found", id);
    log_.Error("%s", text);
    return grpc::Status(grpc::StatusCode::NOT_FOUND, text);
  }

  std::optional<connman::ServiceRecord> StoreNameservers(const std::string& id, const std::vector<std::string>& dns) {
    std::lock_guard lock(cache_.Lock());
    auto* record = cache_.Services().FindByPath(PathOf(id));
    if (record == nullptr) return std::nullopt;
    record->message.clear_nameservers_configuration();
    for (const auto& server : dns) record->message.add_nameservers_configuration(server);
    return *record;
  }

  Shared shared_;
  services::PubSub& cache_;
  basekit::Logger& log_;
  const HostnameOptions options_;
  clients::BoardhalClient boardhal_;
  UnitRestarter restarter_;
};

ServiceManagerServer::ServiceManagerServer(Shared shared, HostnameOptions options)
    : handlers_(std::make_unique<Handlers>(shared, std::move(options))) {}

ServiceManagerServer::~ServiceManagerServer() = default;

grpc::Service* ServiceManagerServer::Service() { return handlers_.get(); }

}  // namespace netkeeperd::servers
