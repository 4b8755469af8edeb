#include "src/servers/technologies_server.h"

#include <grpcpp/grpcpp.h>

#include "basekit/process.h"
#include "basekit/text.h"
#include "rpc/status.h"
#include "src/connman/operations.h"
#include "src/connman/records.h"
#include "technology.grpc.pb.h"

namespace netkeeperd::servers {
namespace {

using namespace std::chrono_literals;
using google::protobuf::Empty;
using services::Publisher;

constexpr auto kCountersPeriod = 10s;

// Runs `action` on every way out of a scope.
template <class F>
class OnExit {
 public:
  explicit OnExit(F action) : action_(std::move(action)) {}
  ~OnExit() { action_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F action_;
};

grpc::Status Failed(const basekit::Error& error) { return rpc::Unknown(error); }

}  // namespace

class TechnologyManagerServer::Handlers final : public netkeeper::TechnologyManager::Service {
 public:
  Handlers(Shared shared, utils::Forwarding& forwarding, TechnologyOptions options)
      : shared_(shared), cache_(shared.cache), conf_(shared.conf), log_(shared.log), forwarding_(forwarding),
        options_(std::move(options)) {}

  grpc::Status ListTechnologies(grpc::ServerContext*, const Empty*, netkeeper::Technologies* reply) override {
    log_.Info("Listing technologies ...");
    *reply = cache_.TechnologiesSnapshot();
    return grpc::Status::OK;
  }

  grpc::Status SubscribeTechnologies(grpc::ServerContext* context, const Empty*,
                                     grpc::ServerWriter<netkeeper::Technologies>* writer) override {
    log_.Info("subscribing technologies ...");
    auto queue = cache_.SubscribeTechs();
    const auto end = [&](grpc::Status status) {
      cache_.UnsubscribeTechs(queue);
      return status;
    };
    for (;;) {
      if (context->IsCancelled()) {
        log_.Debug("grpc stream context error, calling unsubscribe techs : %+v", "context canceled");
        return end(grpc::Status(grpc::StatusCode::CANCELLED, "context canceled"));
      }
      auto technologies = queue->ReceiveFor(kStreamPoll, shared_.daemon);
      if (technologies) {
        if (!writer->Write(*technologies)) {
          log_.Debug("grpc stream send error, calling unsubscribe techs : %+v", "could not send update");
          return end(grpc::Status(grpc::StatusCode::UNAVAILABLE, "could not send update"));
        }
        continue;
      }
      if (shared_.daemon.stop_requested()) {
        log_.Debug("received global ctx done signal, calling unsubscribe techs");
        return end(grpc::Status::OK);
      }
      if (technologies.error() == basekit::ChannelError::kClosed) {
        return end(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "subscriber fell too far behind"));
      }
      if (context->IsCancelled()) {
        log_.Debug("received stream ctx done signal, calling unsubscribe techs");
        return end(grpc::Status::OK);
      }
    }
  }

  grpc::Status Scan(grpc::ServerContext*, const Empty*, Empty*) override {
    log_.Info("launching wifi scan ...");
    auto wifi = WifiTech();
    if (!wifi) return Failed(wifi.error());
    if (wifi->message.tethering()) {
      // ConnMan cannot scan while the access point runs; iw can.
      auto done = basekit::Run({options_.iw, "dev", "wlan0", "scan"});
      if (!done) return Failed(done.error());
      if (auto status = done->Status(); !status) return Failed(status.error());
      return grpc::Status::OK;
    }
    if (auto scanned = connman::TechnologyCalls(cache_.bus(), *wifi, log_).Scan(); !scanned) return Failed(scanned.error());
    return grpc::Status::OK;
  }

  grpc::Status Enable(grpc::ServerContext*, const netkeeper::TechnologyName* request, Empty*) override {
    return Power(request->name(), true);
  }

  grpc::Status Disable(grpc::ServerContext*, const netkeeper::TechnologyName* request, Empty*) override {
    return Power(request->name(), false);
  }

  grpc::Status EnableAPMode(grpc::ServerContext*, const netkeeper::APProperties*, Empty*) override {
    log_.Info("enabling AP mode ...");
    auto wifi = WifiTech();
    if (!wifi) return Failed(wifi.error());
    if (auto enabled = EnableApMode(*wifi); !enabled) return Failed(enabled.error());
    cache_.PublishTechs(Publisher::kRpc);
    return grpc::Status::OK;
  }

  grpc::Status DisableAPMode(grpc::ServerContext*, const Empty*, Empty*) override {
    log_.Info("disabling AP mode ...");
    auto wifi = WifiTech();
    if (!wifi) return Failed(wifi.error());
    if (auto disabled = connman::TechnologyCalls(cache_.bus(), *wifi, log_).DisableTethering(); !disabled) {
      if (disabled.error().Text().find("Already disabled") != std::string::npos) {
        log_.Info("AP mode already disabled, skipping");
      } else {
        log_.Error("cannot disable tethering for wifi : %+v", disabled.error());
        return Failed(disabled.error());
      }
    }
    if (auto recorded = conf_.SetWifiApStatus(false); !recorded) {
      log_.Error("cannot write into wifi configuration file : %+v", recorded.error());
    }
    (void)forwarding_.ApplyIpv4AtRuntime();
    cache_.PublishTechs(Publisher::kRpc);
    return grpc::Status::OK;
  }

  grpc::Status GetMACAddresses(grpc::ServerContext*, const Empty*, netkeeper::MacAddresses* reply) override {
    auto interfaces = connman::SystemInterfaces();
    if (!interfaces) {
      log_.Error("cannot get system interfaces : %+v", interfaces.error());
      return Failed(interfaces.error());
    }
    for (const auto& interface : *interfaces) {
      if (interface.hardware_address.empty()) continue;
      const auto traffic = utils::GetRxTxForInterface(interface.name, options_.counters);
      auto* mac = reply->add_macs();
      mac->set_name(interface.name);
      mac->set_hardwareaddr(interface.hardware_address);
      mac->set_rxmb(traffic.RxMega());
      mac->set_txmb(traffic.TxMega());
    }
    return grpc::Status::OK;
  }

  grpc::Status GetAPWifiInfo(grpc::ServerContext*, const Empty*, netkeeper::APProperties* reply) override {
    auto prefix = conf_.GetWifiApPrefix();
    if (!prefix) return Failed(prefix.error());
    auto name = conf_.GetWifiApName();
    if (!name) return Failed(name.error());
    auto passphrase = conf_.GetWifiApPwd();
    if (!passphrase) return Failed(passphrase.error());
    reply->set_name(*name);
    reply->set_pwd(*passphrase);
    reply->set_prefix(*prefix);
    return grpc::Status::OK;
  }

  grpc::Status SetAPInfo(grpc::ServerContext*, const netkeeper::APProperties* request, Empty*) override {
    log_.Info("setting AP info ...");
    auto wifi = WifiTech();
    if (!wifi) return Failed(wifi.error());
    if (auto set = SetApInfo(request->name(), request->pwd(), *wifi); !set) return Failed(set.error());
    return grpc::Status::OK;
  }

  grpc::Status ResetEthernet(grpc::ServerContext*, const netkeeper::EmptyMessage*, netkeeper::EmptyMessage*) override {
    auto services = connman::GetServices(cache_.bus(), log_);
    if (!services) return Failed(services.error());
    auto ethernet = std::find_if(services->begin(), services->end(),
                                 [](const auto& s) { return basekit::ToLower(s.message.type()) == "ethernet"; });
    if (ethernet == services->end()) return Failed(basekit::Error("error setting ethernet in dhcp: service not found"));
    // A service without a configuration record gets one that holds the method alone.
    ethernet->message.mutable_ipv4_configuration()->set_method("dhcp");
    if (auto applied = connman::ServiceCalls(cache_.bus(), *ethernet, log_).ApplyIPv4(); !applied) {
      log_.Error("error setting ethernet in dhcp: %+v", applied.error());
      return Failed(applied.error());
    }
    return grpc::Status::OK;
  }

  grpc::Status ResetAP(grpc::ServerContext*, const netkeeper::EmptyMessage*, netkeeper::EmptyMessage*) override {
    const std::string serial = conf_.GetSerialNumber();
    auto prefix = conf_.GetWifiApPrefix();
    if (!prefix) log_.Error("error getting WiFi-AP prefix : %+v", prefix.error());
    log_.Info("resetting AP to its defaults, name %s", prefix.value_or("") + serial);
    auto wifi = WifiTech();
    if (!wifi) return Failed(wifi.error());
    if (auto set = SetApInfo(serial, serial, *wifi); !set) return Failed(set.error());
    if (auto enabled = EnableApMode(*wifi); !enabled) return Failed(enabled.error());
    (void)forwarding_.ApplyIpv4AtRuntime();
    cache_.PublishTechs(Publisher::kRpc);
    return grpc::Status::OK;
  }

  grpc::Status SetIpv4Forwarding(grpc::ServerContext*, const netkeeper::Boolean* request, netkeeper::EmptyMessage*) override {
    auto set = forwarding_.SetIpv4Forwarding(request->value() ? 1 : 0);
    cache_.PublishTechs(Publisher::kRpc);
    if (!set) return Failed(set.error());
    return grpc::Status::OK;
  }

  grpc::Status GetIpv4Forwarding(grpc::ServerContext*, const netkeeper::EmptyMessage*, netkeeper::Boolean* reply) override {
    auto forwarding = forwarding_.GetIpv4Forwarding();
    if (!forwarding) return Failed(forwarding.error());
    reply->set_value(*forwarding);
    return grpc::Status::OK;
  }

  // The counters task: every interface's traffic into the table, then a push, every 10 s.
  void CountersRoutine(std::stop_token stop) {
    do {
      if (auto interfaces = connman::SystemInterfaces()) {
        for (const auto& interface : *interfaces) {
          if (interface.name.empty()) continue;
          cache_.counters().Store(interface.name, utils::GetRxTxForInterface(interface.name, options_.counters));
        }
      }
      cache_.PublishTechs(Publisher::kQuiet);
    } while (shared_.clock.SleepFor(kCountersPeriod, stop));
  }

 private:
  // A copy of the first technology of type "wifi", taken under the lock.
  basekit::Result<connman::TechnologyRecord> WifiTech() {
    {
      std::lock_guard lock(cache_.Lock());
      for (const auto& record : cache_.Techs().Records()) {
        if (basekit::ToLower(record.message.type()) == "wifi") return record;
      }
    }
    basekit::Error error("cannot find wifi technology");
    log_.Error("cannot get wifi technology : %+v", error);
    return std::unexpected(error);
  }

  grpc::Status Power(const std::string& name, bool on) {
    log_.Info(on ? "enabling %s technology ..." : "disabling %s technology ...", name);
    std::optional<connman::TechnologyRecord> technology;
    {
      std::lock_guard lock(cache_.Lock());
      const std::string wanted = basekit::ToLower(name);
      for (const auto& record : cache_.Techs().Records()) {
        if (basekit::ToLower(record.message.name()) == wanted) {
          technology = record;
          break;
        }
      }
    }
    if (!technology) {
      const std::string text = basekit::Format("technology %s not found", name);
      log_.Warning("%s", text);
      return grpc::Status(grpc::StatusCode::NOT_FOUND, text);
    }
    if (technology->message.powered() == on) {
      log_.Debug(on ? "technology %s already enabled, skipping" : "technology %s already disabled, skipping", name);
      return grpc::Status::OK;
    }
    connman::TechnologyCalls calls(cache_.bus(), *technology, log_);
    if (auto done = on ? calls.Enable() : calls.Disable(); !done) {
      log_.Error(on ? "cannot enable technology %s : %+v" : "cannot disable technology %s : %+v", name, done.error());
      return Failed(done.error());
    }
    if (basekit::ToLower(technology->message.type()) == "wifi") {
      if (auto recorded = conf_.SetWifiPower(on); !recorded) {
        log_.Error("cannot write into wifi configuration file : %+v", recorded.error());
      }
    }
    return grpc::Status::OK;
  }

  basekit::Result<void> EnableApMode(const connman::TechnologyRecord& wifi) {
    connman::TechnologyCalls calls(cache_.bus(), wifi, log_);
    if (!wifi.message.powered()) {
      if (auto enabled = calls.Enable(); !enabled) {
        log_.Error("cannot enable wifi technology : %+v", enabled.error());
        return enabled;
      }
      shared_.clock.SleepFor(1s, shared_.daemon);
    }
    if (!wifi.message.tethering()) {
      if (auto enabled = calls.EnableTethering(); !enabled) {
        log_.Error("cannot enable tethering for wifi : %+v", enabled.error());
        return enabled;
      }
      shared_.clock.SleepFor(1s, shared_.daemon);
    }
    if (auto recorded = conf_.SetWifiApStatus(true); !recorded) return recorded;
    (void)forwarding_.ApplyIpv4AtRuntime();
    return {};
  }

  // The pass phrase is never logged.
  basekit::Result<void> SetApInfo(std::string name, std::string passphrase, const connman::TechnologyRecord& wifi) {
    if (name.empty()) {
      auto stored = conf_.GetWifiApName();
      if (!stored) {
        log_.Error("cannot get AP name : %+v", stored.error());
        return std::unexpected(stored.error());
      }
      name = *stored;
    }
    connman::TechnologyCalls calls(cache_.bus(), wifi, log_);
    // ConnMan takes a new name and pass phrase only while the access point is off; whatever happens
    // below, the access point ends as it was found.
    const bool tethering = wifi.message.tethering();
    if (tethering) {
      if (auto disabled = calls.DisableTethering(); !disabled) {
        log_.Error("cannot disable tethering for wifi : %+v", disabled.error());
        return disabled;
      }
    }
    OnExit restore([&] {
      if (tethering) {
        (void)calls.EnableTethering();
      } else {
        (void)calls.DisableTethering();
      }
    });
    if (tethering) shared_.clock.SleepFor(1s, shared_.daemon);
    if (!name.empty()) {
      auto prefix = conf_.GetWifiApPrefix();
      if (!prefix) {
        log_.Error("cannot get AP prefix : %+v", prefix.error());
        return std::unexpected(prefix.error());
      }
      name = *prefix + name;
      if (passphrase.empty()) {
        auto stored = conf_.GetWifiApPwd();
        if (!stored) {
          log_.Error("cannot get AP password : %+v", stored.error());
          return std::unexpected(stored.error());
        }
        passphrase = *stored;
        log_.Warning("empty AP password received, keeping the stored one");
      }
    }
    if (auto set = calls.SetTetheringIdentifier(name); !set) {
      log_.Error("cannot set AP name : %+v", set.error());
      return set;
    }
    if (auto recorded = conf_.SetApName(name); !recorded) {
      log_.Error("cannot write AP name into wifi configuration file : %+v", recorded.error());
    }
    if (auto set = calls.SetTetheringPassphrase(passphrase); !set) {
      log_.Error("cannot set AP password : %+v", set.error());
      return set;
    }
    if (auto recorded = conf_.SetAppassword(passphrase); !recorded) {
      log_.Error("cannot write AP password into wifi configuration file : %+v", recorded.error());
    }
    return {};
  }

  Shared shared_;
  services::PubSub& cache_;
  settings::ConfMaster& conf_;
  basekit::Logger& log_;
  utils::Forwarding& forwarding_;
  const TechnologyOptions options_;
};

TechnologyManagerServer::TechnologyManagerServer(Shared shared, utils::Forwarding& forwarding, TechnologyOptions options)
    : handlers_(std::make_unique<Handlers>(shared, forwarding, std::move(options))) {
  std::stop_token daemon = shared.daemon;
  counters_ = std::jthread([this, daemon](std::stop_token own) {
    std::stop_source either;
    std::stop_callback on_daemon(daemon, [&] { either.request_stop(); });
    std::stop_callback on_own(own, [&] { either.request_stop(); });
    handlers_->CountersRoutine(either.get_token());
  });
}

TechnologyManagerServer::~TechnologyManagerServer() { Stop(); }

void TechnologyManagerServer::Stop() {
  counters_.request_stop();
  if (counters_.joinable()) counters_.join();
}

grpc::Service* TechnologyManagerServer::Service() { return handlers_.get(); }

}  // namespace netkeeperd::servers
