/*
 * Answers the gateway's calls in two layers: the server object holds the rules, and a thin gRPC
 * class in the anonymous namespace translates messages and errors. Settings calls go to the
 * settings handler, while connection and telemetry calls go to the client. That client is absent
 * until the bootstrap task has stored it, so each user of the pointer loads it and tests it first.
 */
#include "service/cloudlink_service.h"

#include <grpcpp/grpcpp.h>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "bootstrap/bootstrap_manager.h"
#include "cloudlink.grpc.pb.h"
#include "config/settings.h"
#include "rpc/status.h"

namespace cloudlink {

namespace pb = ::cloudlinkproto;

std::int32_t CloudlinkServer::GetReportInterval() const { return settings_.GetReportInterval(); }

basekit::Result<void> CloudlinkServer::SetReportInterval(std::int64_t seconds) {
  // The range is tested on the 64-bit value, before the cast below: 4294967301 would narrow to 5
  // and pass if the order were reversed. Both bounds are accepted.
  if (seconds < 5 || seconds > 3600) {
    log_.Warning("Cannot set report interval to %d, allowed values must be between 5 and 3600", seconds);
    return basekit::Fail("value not valid (allowed 5-3600)");
  }
  if (auto saved = settings_.UpdateReportInterval(static_cast<std::int32_t>(seconds)); !saved) {
    log_.Error("Cannot save value into configuration : %+v", saved.error());
    return saved;
  }
  // Reached only once the value is saved. The local shared pointer keeps the client alive during
  // the call; without a client the change is still a success.
  if (auto client = client_.load()) client->SendFullReport();
  return {};
}

std::int32_t CloudlinkServer::GetStartupDelay() const { return settings_.GetStartupDelay(); }

basekit::Result<void> CloudlinkServer::SetStartupDelay(std::int64_t seconds) {
  // As with the report interval, the check comes before the narrowing cast, and a refused value
  // never reaches the settings.
  if (seconds < 5 || seconds > 30) {
    log_.Warning("Cannot set startup delay to %d, allowed values must be between 5 and 30", seconds);
    return basekit::Fail("value not valid (allowed 5-30)");
  }
  if (auto saved = settings_.UpdateStartupDelay(static_cast<std::int32_t>(seconds)); !saved) {
    log_.Error("Cannot save value into configuration : %+v", saved.error());
    return saved;
  }
  return {};
}

bool CloudlinkServer::IsBootstrapped() const { return bootstrap_.Authenticated(); }

// Blocks its caller for as long as attempts fail, so it needs a thread of its own. If the manager
// is already authenticated on entry, the loop is skipped and the client is built at once.
void CloudlinkServer::TryBootstrap(basekit::Clock& clock, const RandomSource& random,
                                   const CloudClientFactory& factory, std::stop_token stop) {
  while (!bootstrap_.Authenticated() && !stop.stop_requested()) {
    log_.Info("Try bootstrap ...");
    if (bootstrap_.Bootstrap()) break;
    log_.Info("Bootstrap failed, retry in a while ...");
    // The random part spreads the retries of devices that start together: a draw of 3 waits 8 s. A
    // false result from the sleep ends the task without building a client.
    if (!clock.SleepFor(std::chrono::seconds(5 + random(0, 4)), stop)) return;
  }
  // The loop also ends on a stop request, so authentication is tested again before the factory is
  // given the manager.
  if (!bootstrap_.Authenticated() || !factory) return;
  auto client = factory(bootstrap_);
  if (!client) {
    log_.Error("Cannot create cloud client : %+v", client.error());
    return;
  }
  // Stored before connecting, so that calls can already reach the client while the session is
  // starting. The result of Connect is dropped because the client retries by itself.
  SetClient(*client);
  (void)(*client)->Connect();
}

bool CloudlinkServer::IsConnected() const {
  auto client = client_.load();
  // One load serves both the test and the call, so both see the same client. No client reads as
  // not connected.
  return client && client->IsConnected();
}

std::string CloudlinkServer::WebsiteAddress() const { return settings_.GetWebsite(); }

basekit::Result<TelemetryFigures> CloudlinkServer::GetTelemetry() const {
  auto client = client_.load();
  // The test is for a client, not for a session: one that exists but is offline still gives its
  // figures.
  if (!client) return basekit::Fail("client not connected");
  return client->Telemetry();
}

namespace {

class Service final : public pb::CloudlinkService::Service {
 public:
  // Keeps a reference only, so the server must outlive the gRPC service.
  explicit Service(CloudlinkServer& server) : server_(server) {}

  grpc::Status GetReportInterval(grpc::ServerContext*, const pb::EmptyMessage*, pb::Integer* reply) override {
    reply->set_value(server_.GetReportInterval());
    return grpc::Status::OK;
  }
  grpc::Status SetReportInterval(grpc::ServerContext*, const pb::Integer* request, pb::Boolean* reply) override {
    return Answer(server_.SetReportInterval(request->value()), reply);
  }
  grpc::Status GetStartupDelay(grpc::ServerContext*, const pb::EmptyMessage*, pb::Integer* reply) override {
    reply->set_value(server_.GetStartupDelay());
    return grpc::Status::OK;
  }
  grpc::Status SetStartupDelay(grpc::ServerContext*, const pb::Integer* request, pb::Boolean* reply) override {
    return Answer(server_.SetStartupDelay(request->value()), reply);
  }
  grpc::Status IsBootstrapped(grpc::ServerContext*, const pb::EmptyMessage*, pb::Boolean* reply) override {
    reply->set_value(server_.IsBootstrapped());
    return grpc::Status::OK;
  }
  grpc::Status IsConnected(grpc::ServerContext*, const pb::EmptyMessage*, pb::Boolean* reply) override {
    reply->set_value(server_.IsConnected());
    return grpc::Status::OK;
  }
  grpc::Status WebsiteAddress(grpc::ServerContext*, const pb::EmptyMessage*, pb::String* reply) override {
    reply->set_value(server_.WebsiteAddress());
    return grpc::Status::OK;
  }
  grpc::Status GetTelemetry(grpc::ServerContext*, const pb::EmptyMessage*, pb::TelemetryData* reply) override {
    auto figures = server_.GetTelemetry();
    // Returns before any field of the reply is set, so a failure carries only the status.
    if (!figures) return rpc::Unknown(figures.error());
    reply->set_datebegin(figures->DateBegin);
    reply->set_dateend(figures->DateEnd);
    reply->set_sentmessages(figures->SentMessages);
    reply->set_receivedmessages(figures->ReceivedMessages);
    reply->set_averagesentmessagesize(figures->AverageSentMessageSize);
    reply->set_averagereceivedmessagesize(figures->AverageReceivedMessageSize);
    reply->set_bootstrapattempts(figures->BootstrapAttempts);
    reply->set_connectionattempts(figures->ConnectionAttempts);
    return grpc::Status::OK;
  }

 private:
  // Shared by the two setters: the reply is only ever set to true, and a refusal travels as the
  // status instead of as false.
  static grpc::Status Answer(const basekit::Result<void>& done, pb::Boolean* reply) {
    if (!done) return rpc::Unknown(done.error());
    reply->set_value(true);
    return grpc::Status::OK;
  }

  CloudlinkServer& server_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewCloudlinkService(CloudlinkServer& server) { return std::make_unique<Service>(server); }

}  // namespace cloudlink
