/*
 * Controls the media player through unary gRPC calls: source mode, autostart and volume. Each
 * method wraps its argument in a small message, calls on stubs from Refreshed(), and logs a
 * failure before returning it. Callers therefore need not log the same error again, but must still
 * decide whether to go on.
 */
#include "clients/tuneplay_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/call.h"
#include "tuneplay.grpc.pb.h"

namespace presetvault {

namespace pb = ::tuneplayproto;
using PlayerStub = pb::TuneplayService::Stub;

struct TuneplayClient::Stubs {
  // The stub is made from the member, since `over` is moved from by then; channel must stay
  // declared before player.
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), player(pb::TuneplayService::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::TuneplayService::Stub> player;
};

TuneplayClient::TuneplayClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kInfo, log) {}

TuneplayClient::~TuneplayClient() = default;

// The mode text is sent as given, with no check against a list of known modes.
basekit::Result<void> TuneplayClient::SetMode(const std::string& mode) {
  pb::String request;
  request.set_value(mode);
  auto reply = Call(*connection_.Refreshed()->player, &PlayerStub::SetMode, request);
  if (!reply) log_.Error("Cannot set player mode to %s : %+v", mode, reply.error());
  return Outcome(reply);
}

Defaulted<std::string> TuneplayClient::GetMode() {
  auto reply = Call(*connection_.Refreshed()->player, &PlayerStub::GetMode, pb::EmptyMessage());
  if (!reply) {
    log_.Error("Cannot get player mode : %+v", reply.error());
    // The error travels with the fallback, which lets a caller tell a real "USB" from a failed
    // call.
    return {"USB", reply.error()};
  }
  return {reply->value()};
}

basekit::Result<void> TuneplayClient::SetAutostart(bool on) {
  pb::Boolean request;
  request.set_value(on);
  auto reply = Call(*connection_.Refreshed()->player, &PlayerStub::SetAutostart, request);
  if (!reply) log_.Error("Cannot switch player autostart mode : %+v", reply.error());
  return Outcome(reply);
}

// No range check or clamping happens here: the number reaches the player unchanged.
basekit::Result<void> TuneplayClient::SetVolume(std::int32_t volume) {
  pb::Volume request;
  request.set_value(volume);
  auto reply = Call(*connection_.Refreshed()->player, &PlayerStub::SetVolume, request);
  if (!reply) log_.Error("Cannot set player volume to %d : %+v", volume, reply.error());
  return Outcome(reply);
}

std::unique_ptr<TuneplayClient> NewTuneplayClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<TuneplayClient>(std::move(address), log);
  log.Info("Built new Tuneplay client");
  return client;
}

}  // namespace presetvault
