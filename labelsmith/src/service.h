#pragma once
// The gRPC handlers of LabelsmithService over the labels model: each call one operation of the
// model; failures return to the caller as UNKNOWN with the error's text.

#include <memory>
#include <string_view>

#include "confsections/labels.h"
#include "labelsmith.pb.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace labelsmith {

class LabelsManager;

// The contract form of one matrix: the name and, for each label in order, all four fields.
labelsmithproto::Matrix ToGrpcMatrix(std::string_view name, const confsections::Matrix& matrix);

class LabelsmithService {
 public:
  // The model must outlive the service.
  explicit LabelsmithService(LabelsManager& labels);
  ~LabelsmithService();
  LabelsmithService(const LabelsmithService&) = delete;
  LabelsmithService& operator=(const LabelsmithService&) = delete;

  // The generated service to register with the gRPC server.
  grpc::Service* Service();

 private:
  class Handlers;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace labelsmith
