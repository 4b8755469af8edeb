/*
 * Adapts the generated gRPC service to PowerwatchServer: each handler copies the settings between
 * the protobuf message and a plain StandbyConfiguration and makes one call to the server. The
 * handlers keep nothing but a reference to the server, and gRPC may run them on several threads at
 * once, so locking is left to the server's own operations.
 */
#include "src/service.h"

#include "powerwatch.grpc.pb.h"
#include "rpc/status.h"
#include "src/server.h"

namespace powerwatch {

class PowerwatchService::Handlers final : public ::powerwatchproto::PowerwatchService::Service {
 public:
  explicit Handlers(PowerwatchServer& server) : server_(server) {}

  grpc::Status SetAutostandbyConfig(grpc::ServerContext*, const ::powerwatchproto::StandbyConfiguration* request,
                                    ::powerwatchproto::EmptyMessage*) override {
    const StandbyConfiguration wanted{
        .Active = request->active(), .DbThreshold = request->dbthreshold(), .TimeThreshold = request->timethreshold()};
    // The reply message has no content, so the status is the caller's only sign of whether the
    // settings were taken.
    if (auto set = server_.SetAutostandbyConfig(wanted); !set) return rpc::Unknown(set.error());
    return grpc::Status::OK;
  }

  grpc::Status GetAutostandbyConfig(grpc::ServerContext*, const ::powerwatchproto::EmptyMessage*,
                                    ::powerwatchproto::StandbyConfiguration* reply) override {
    const StandbyConfiguration running = server_.GetAutostandbyConfig();
    reply->set_active(running.Active);
    reply->set_dbthreshold(running.DbThreshold);
    reply->set_timethreshold(running.TimeThreshold);
    return grpc::Status::OK;
  }

 private:
  PowerwatchServer& server_;
};

PowerwatchService::PowerwatchService(PowerwatchServer& server) : handlers_(std::make_unique<Handlers>(server)) {}

PowerwatchService::~PowerwatchService() = default;

grpc::Service* PowerwatchService::Service() { return handlers_.get(); }

}  // namespace powerwatch
