#include "clients/labelsmith_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "labelsmith.grpc.pb.h"
#include "rpc/status.h"

namespace presetvault {

namespace pb = ::labelsmithproto;

struct LabelsmithClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), labels(pb::LabelsmithService::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::LabelsmithService::Stub> labels;
};

LabelsmithClient::LabelsmithClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kInfo, log) {}

LabelsmithClient::~LabelsmithClient() = default;

Defaulted<pb::AllLabels> LabelsmithClient::GetLabels() {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::AllLabels reply;
  if (auto status = stubs->labels->GetAllLabels(&context, pb::EmptyMessage(), &reply); !status.ok()) {
    auto error = rpc::ToError(status);
    log_.Error("Cannot get labels : %+v", error);
    return {{}, error};
  }
  return {std::move(reply)};
}

basekit::Result<void> LabelsmithClient::WriteLabel(const std::string& matrix, const std::string& direction,
                                                   std::int32_t channel, const std::string& name) {
  auto stubs = connection_.Refreshed();
  grpc::ClientContext context;
  pb::WriteLabelRequest request;
  request.set_matrix(matrix);
  request.set_inorout(direction);
  request.set_channel(channel);
  request.set_newname(name);
  pb::EmptyMessage reply;
  if (auto status = stubs->labels->WriteLabel(&context, request, &reply); !status.ok()) {
    return basekit::Fail(rpc::ToError(status));
  }
  return {};
}

std::unique_ptr<LabelsmithClient> NewLabelsmithClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<LabelsmithClient>(std::move(address), log);
  log.Info("Built new Labelsmith client");
  return client;
}

}  // namespace presetvault
