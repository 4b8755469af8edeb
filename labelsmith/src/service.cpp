/*
 * Translates between the gRPC contract and the labels model. A handler turns the request into a
 * model call, then copies the result into the reply or maps the failure to a status. Handlers is
 * hidden behind a pointer, which keeps the generated service class out of the header.
 */
#include "src/service.h"

#include "labelsmith.grpc.pb.h"
#include "rpc/status.h"
#include "src/labels_manager.h"

namespace labelsmith {
namespace {

// Appends to `to` without clearing it; ToGrpcMatrix passes fields of a fresh message, so the
// result holds exactly the labels of `from`, and a label's index remains its channel number.
void CopyLabels(const std::vector<confsections::Label>& from,
                google::protobuf::RepeatedPtrField<labelsmithproto::Label>* to) {
  to->Reserve(static_cast<int>(from.size()));
  for (const confsections::Label& label : from) {
    labelsmithproto::Label* out = to->Add();
    out->set_writable(label.Writable);
    for (const std::string& name : label.Labels) out->add_labels(name);
    for (const std::string& link : label.Linked) out->add_linked(link);
    out->set_media(label.Media);
  }
}

}  // namespace

labelsmithproto::Matrix ToGrpcMatrix(std::string_view name, const confsections::Matrix& matrix) {
  labelsmithproto::Matrix out;
  out.set_name(std::string(name));
  CopyLabels(matrix.In, out.mutable_in());
  CopyLabels(matrix.Out, out.mutable_out());
  return out;
}

// gRPC may run these methods on several threads at once; the sole member is the reference to the
// model.
class LabelsmithService::Handlers final : public ::labelsmithproto::LabelsmithService::Service {
 public:
  explicit Handlers(LabelsManager& labels) : labels_(labels) {}

  grpc::Status GetAllLabels(grpc::ServerContext*, const ::labelsmithproto::EmptyMessage*,
                            ::labelsmithproto::AllLabels* reply) override {
    for (const auto& [name, matrix] : labels_.GetAll()) *reply->add_matrices() = ToGrpcMatrix(name, matrix);
    return grpc::Status::OK;
  }

  grpc::Status GetMatrix(grpc::ServerContext*, const ::labelsmithproto::String* request,
                         ::labelsmithproto::Matrix* reply) override {
    auto matrix = labels_.GetMatrix(request->value());
    // The caller gets this fixed text, not the error the model returned.
    if (!matrix) return rpc::Unknown(basekit::Error("not found"));
    *reply = ToGrpcMatrix(request->value(), *matrix);
    return grpc::Status::OK;
  }

  grpc::Status WriteLabel(grpc::ServerContext*, const ::labelsmithproto::WriteLabelRequest* request,
                          ::labelsmithproto::EmptyMessage*) override {
    // Direction and channel go on unchecked, since UpdateLabel refuses a selector that names no
    // writable label.
    const LabelSelector selector{request->matrix(), request->inorout(), request->channel()};
    if (auto renamed = labels_.UpdateLabel(selector, request->newname()); !renamed) {
      return rpc::Unknown(renamed.error());
    }
    return grpc::Status::OK;
  }

 private:
  LabelsManager& labels_;
};

LabelsmithService::LabelsmithService(LabelsManager& labels) : handlers_(std::make_unique<Handlers>(labels)) {}

// Defined here because unique_ptr needs the complete Handlers type to delete it.
LabelsmithService::~LabelsmithService() = default;

grpc::Service* LabelsmithService::Service() { return handlers_.get(); }

}  // namespace labelsmith
