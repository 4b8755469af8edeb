#include "areas/labels/labelsmith_service.h"

#include "frame/client.h"
#include "labelsmith.grpc.pb.h"

namespace serpiogate::labels {
namespace {

using Stub = labelsmithproto::LabelsmithService::Stub;

std::vector<LabelResponse> Labels(const google::protobuf::RepeatedPtrField<labelsmithproto::Label>& labels) {
  std::vector<LabelResponse> records;
  records.reserve(labels.size());
  for (const auto& label : labels) {
    records.push_back({.Writable = label.writable(),
                       .Labels = {label.labels().begin(), label.labels().end()},
                       .Linked = {label.linked().begin(), label.linked().end()}});
  }
  return records;
}

MatrixResponse Matrix(const labelsmithproto::Matrix& matrix) {
  return {.Name = matrix.name(), .In = Labels(matrix.in()), .Out = Labels(matrix.out())};
}

}  // namespace

struct LabelsmithService::Client {
  std::unique_ptr<Stub> stub;
};

LabelsmithService::LabelsmithService() = default;
LabelsmithService::~LabelsmithService() = default;

basekit::Result<void> LabelsmithService::Init() {
  auto channel = ConnectService("LABELSMITH");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{labelsmithproto::LabelsmithService::NewStub(*channel)});
  return {};
}

basekit::Result<MatrixResponse> LabelsmithService::GetMatrixLabels_v2(const std::string& matrix) {
  labelsmithproto::String request;
  request.set_value(matrix);
  auto reply = UnaryCall(*client_->stub, &Stub::GetMatrix, request);
  if (!reply) return std::unexpected(reply.error());
  return Matrix(*reply);
}

basekit::Result<std::vector<MatrixResponse>> LabelsmithService::GetAllLabels_v2() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetAllLabels, labelsmithproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  std::vector<MatrixResponse> matrices;
  matrices.reserve(reply->matrices_size());
  for (const auto& matrix : reply->matrices()) matrices.push_back(Matrix(matrix));
  return matrices;
}

basekit::Result<void> LabelsmithService::PutLabel_v2(const std::string& matrix, const std::string& direction,
                                                     std::int32_t channel, const std::string& name) {
  labelsmithproto::WriteLabelRequest request;
  request.set_matrix(matrix);
  request.set_inorout(direction);
  request.set_channel(channel);
  request.set_newname(name);
  auto reply = UnaryCall(*client_->stub, &Stub::WriteLabel, request);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace serpiogate::labels
