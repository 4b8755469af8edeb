/*
 * Forwards label reads and writes to the labels daemon as unary gRPC calls. Each operation takes
 * stubs from the connection, passes them to Call and hands the outcome back as a value. GetLabels
 * logs its failure here, while WriteLabel leaves that to its caller.
 */
#include "clients/labelsmith_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/call.h"
#include "labelsmith.grpc.pb.h"

namespace presetvault {

namespace pb = ::labelsmithproto;
using LabelsStub = pb::LabelsmithService::Stub;

struct LabelsmithClient::Stubs {
  // The stub is built from the member because `over` has been moved from by then; channel must
  // stay declared before labels.
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), labels(pb::LabelsmithService::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::LabelsmithService::Stub> labels;
};

LabelsmithClient::LabelsmithClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kInfo, log) {}

LabelsmithClient::~LabelsmithClient() = default;

Defaulted<pb::AllLabels> LabelsmithClient::GetLabels() {
  // The temporary shared_ptr from Refreshed() lives to the end of the full expression, so a
  // concurrent refresh cannot destroy the stub during the call.
  auto reply = Call(*connection_.Refreshed()->labels, &LabelsStub::GetAllLabels, pb::EmptyMessage());
  if (!reply) {
    log_.Error("Cannot get labels : %+v", reply.error());
    return {{}, reply.error()};
  }
  return {std::move(*reply)};
}

basekit::Result<void> LabelsmithClient::WriteLabel(const std::string& matrix, const std::string& direction,
                                                   std::int32_t channel, const std::string& name) {
  pb::WriteLabelRequest request;
  request.set_matrix(matrix);
  request.set_inorout(direction);
  request.set_channel(channel);
  request.set_newname(name);
  return Outcome(Call(*connection_.Refreshed()->labels, &LabelsStub::WriteLabel, request));
}

std::unique_ptr<LabelsmithClient> NewLabelsmithClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<LabelsmithClient>(std::move(address), log);
  log.Info("Built new Labelsmith client");
  return client;
}

}  // namespace presetvault
