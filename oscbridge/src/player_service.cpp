/*
 * Sends player commands to a daemon over gRPC, one call per command. The constructor makes the
 * single stub that the methods share. A method wraps its value in the matching request message,
 * runs the call under a fresh OperationDeadline and passes the result through rpc::Outcome, which
 * leaves either success or the call's error. No player state is kept here between commands.
 */
#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "src/deadline.h"
#include "src/services.h"
#include "tuneplay.grpc.pb.h"

namespace oscbridge {
namespace {

using Stub = tuneplayproto::TuneplayService::Stub;

tuneplayproto::Boolean Flag(bool value) {
  tuneplayproto::Boolean request;
  request.set_value(value);
  return request;
}

}  // namespace

// Numbers outside 1 to 4, such as 0, -1 or 9, fall to USB, so an unknown mode is no error.
std::string PlayerModeName(std::int32_t mode) {
  switch (mode) {
    case 1:
      return "Radio";
    case 2:
      return "Bluetooth";
    case 3:
      return "Analog";
    case 4:
      return "Dante";
    default:
      return "USB";
  }
}

// Defined here so that services.h can hold a pointer to it without naming a gRPC type.
struct PlayerService::Stubs {
  std::unique_ptr<Stub> player;
};

PlayerService::PlayerService(const std::string& address, basekit::Logger& log)
    : stubs_(std::make_unique<Stubs>(Stubs{tuneplayproto::TuneplayService::NewStub(rpc::Dial(address))})) {
  log.Info("Built new Player service");
}

// Stands here and not in the header because unique_ptr needs the complete Stubs to delete it.
PlayerService::~PlayerService() = default;

// The mode travels as text: SetMode(2) sends "Bluetooth", not the number.
basekit::Result<void> PlayerService::SetMode(std::int32_t mode) {
  tuneplayproto::String request;
  request.set_value(PlayerModeName(mode));
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::SetMode, request, OperationDeadline()));
}

basekit::Result<void> PlayerService::Play(std::int32_t position) {
  tuneplayproto::Integer request;
  request.set_value(position);
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::Play, request, OperationDeadline()));
}

basekit::Result<void> PlayerService::Stop() {
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::Stop, tuneplayproto::EmptyMessage(), OperationDeadline()));
}

basekit::Result<void> PlayerService::PreviousTrack() {
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::Previous, tuneplayproto::EmptyMessage(), OperationDeadline()));
}

basekit::Result<void> PlayerService::NextTrack() {
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::Next, tuneplayproto::EmptyMessage(), OperationDeadline()));
}

basekit::Result<void> PlayerService::PauseResume(bool pause) {
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::PauseResume, Flag(pause), OperationDeadline()));
}

basekit::Result<void> PlayerService::SetRandom(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::SetRandom, Flag(on), OperationDeadline()));
}

basekit::Result<void> PlayerService::SetRepeat(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::SetRepeat, Flag(on), OperationDeadline()));
}

basekit::Result<void> PlayerService::SetVolume(std::int32_t volume) {
  tuneplayproto::Volume request;
  request.set_value(volume);
  return rpc::Outcome(rpc::Call(*stubs_->player, &Stub::SetVolume, request, OperationDeadline()));
}

}  // namespace oscbridge
