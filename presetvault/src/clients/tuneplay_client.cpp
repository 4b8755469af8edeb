#include "clients/tuneplay_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "rpc/status.h"
#include "tuneplay.grpc.pb.h"

namespace presetvault {

namespace pb = ::tuneplayproto;

struct TuneplayClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), player(pb::TuneplayService::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::TuneplayService::Stub> player;
};

TuneplayClient::TuneplayClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kInfo, log) {}

TuneplayClient::~TuneplayClient() = default;

basekit::Result<void> TuneplayClient::SetMode(const std::string& mode) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::String request;
  request.set_value(mode);
  pb::EmptyMessage reply;
  if (auto status = stubs->player->SetMode(&context, request, &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot set player mode to %s : %+v", mode, error);
    return basekit::Fail(error);
  }
  return {};
}

Defaulted<std::string> TuneplayClient::GetMode() {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::String reply;
  if (auto status = stubs->player->GetMode(&context, pb::EmptyMessage(), &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot get player mode : %+v", error);
    return {"USB", error};
  }
  return {reply.value()};
}

basekit::Result<void> TuneplayClient::SetAutostart(bool on) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::Boolean request;
  request.set_value(on);
  pb::EmptyMessage reply;
  if (auto status = stubs->player->SetAutostart(&context, request, &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot switch player autostart mode : %+v", error);
    return basekit::Fail(error);
  }
  return {};
}

basekit::Result<void> TuneplayClient::SetVolume(std::int32_t volume) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::Volume request;
  request.set_value(volume);
  pb::EmptyMessage reply;
  if (auto status = stubs->player->SetVolume(&context, request, &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot set player volume to %d : %+v", volume, error);
    return basekit::Fail(error);
  }
  return {};
}

std::unique_ptr<TuneplayClient> NewTuneplayClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<TuneplayClient>(std::move(address), log);
  log.Info("Built new Tuneplay client");
  return client;
}

}  // namespace presetvault
