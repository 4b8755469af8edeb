/*
 * Passes a new host name to the hardware daemon over gRPC, through stubs built once in the
 * constructor. Keeping them in Stubs leaves the generated service header out of the class's own
 * header.
 */
#include "src/clients/boardhal.h"

#include <grpcpp/grpcpp.h>

#include "rpc/dial.h"
#include "service.grpc.pb.h"

namespace netkeeperd::clients {

struct BoardhalClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> channel)
      : dsp(serverProtoFiles::DspFunctions::NewStub(channel)), micro(serverProtoFiles::DeviceFunctions::NewStub(channel)) {}
  std::unique_ptr<serverProtoFiles::DspFunctions::Stub> dsp;  // built beside the device client, as the daemon offers both
  std::unique_ptr<serverProtoFiles::DeviceFunctions::Stub> micro;
};

BoardhalClient::BoardhalClient(const std::string& address, basekit::Logger& log)
    : stubs_(std::make_unique<Stubs>(rpc::Dial(address))) {
  log.Info("Built new Boardhal client");
}

// Defined here because the unique_ptr can only delete Stubs where that type is complete.
BoardhalClient::~BoardhalClient() = default;

grpc::Status BoardhalClient::SetHostname(const std::string& name) {
  serverProtoFiles::SingleParameterRequest request;
  request.set_parameter(name);
  serverProtoFiles::GenericResponse reply;
  grpc::ClientContext context;
  // The deadline is a point in time, not a duration, so it is worked out anew for each call: now +
  // 5 s. A late answer comes back as DEADLINE_EXCEEDED.
  context.set_deadline(std::chrono::system_clock::now() + kBoardhalDeadline);
  return stubs_->micro->SetHostname(&context, request, &reply);
}

}  // namespace netkeeperd::clients
