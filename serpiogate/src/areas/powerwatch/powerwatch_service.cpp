/*
 * Carries the auto-standby rule between plain records and the power manager's gRPC messages, one
 * unary call per method. Init must succeed first, because it creates the client that both calls
 * dereference.
 */
#include "areas/powerwatch/powerwatch_service.h"

#include "frame/client.h"
#include "powerwatch.grpc.pb.h"

namespace serpiogate::powerwatch {

using Stub = powerwatchproto::PowerwatchService::Stub;

struct PowerwatchService::Client {
  std::unique_ptr<Stub> stub;
};

PowerwatchService::PowerwatchService() = default;
// Defined where Client is complete, as unique_ptr needs in order to delete it.
PowerwatchService::~PowerwatchService() = default;

basekit::Result<void> PowerwatchService::Init() {
  auto channel = ConnectService("POWERWATCH");
  if (!channel) return std::unexpected(channel.error());
  // Assigned only once a channel exists, so a failed Init leaves client_ as it was.
  client_ = std::make_unique<Client>(Client{powerwatchproto::PowerwatchService::NewStub(*channel)});
  return {};
}

basekit::Result<PowerwatchSettingsResponse> PowerwatchService::GetAutostandbyConfig() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetAutostandbyConfig, powerwatchproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return PowerwatchSettingsResponse{
      .Active = reply->active(), .DbThreshold = reply->dbthreshold(), .TimeThreshold = reply->timethreshold()};
}

// Sends the whole rule each time; a field left at its default in the record is sent with that
// default.
basekit::Result<void> PowerwatchService::SetAutostandbyConfig(const AutostandbyConfigDto& rule) {
  powerwatchproto::StandbyConfiguration request;
  request.set_active(rule.Active);
  request.set_dbthreshold(rule.DbThreshold);
  request.set_timethreshold(rule.TimeThreshold);
  auto reply = UnaryCall(*client_->stub, &Stub::SetAutostandbyConfig, request);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace serpiogate::powerwatch
