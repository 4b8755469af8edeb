/*
 * Turns each rpc into one call on service::Operations and the result into a protobuf reply.
 * Handlers derives from the generated service class and keeps only a reference to the operations;
 * DevicePresetService owns it and exposes it for registration. Requests are unpacked by AudioOf,
 * SystemOf or direct field reads, and results leave through a Reply overload or through code in
 * the handler itself. gRPC may run handlers on several threads at once, and nothing here takes a
 * lock, so the operations have to cope with concurrent calls.
 */
#include "service/service.h"

#include <string>
#include <vector>

#include "device-preset-service.grpc.pb.h"
#include "rpc/status.h"

namespace presetvault {
namespace {

namespace pb = ::devicepresetserviceproto;

// Copies the names in request order. A request that leaves the message out reads as the default
// one, which gives an empty list.
std::vector<std::string> AudioOf(const pb::AudioSections& audio) {
  return {audio.sections().begin(), audio.sections().end()};
}

// Protobuf keeps a repeated enum as plain ints, so a number outside the enum passes through as it
// came.
std::vector<int> SystemOf(const pb::SystemSections& system) {
  return {system.sections().begin(), system.sections().end()};
}

// A Boolean reply: true on success; on failure the reply would say false, but the caller sees only
// the error.
grpc::Status Reply(const basekit::Result<void>& done, pb::Boolean* reply) {
  reply->set_content(done.has_value());
  if (!done) return rpc::Unknown(done.error());
  return grpc::Status::OK;
}

// The reply is left untouched on failure, since `*done` may be read only when there is a value.
grpc::Status Reply(const basekit::Result<std::string>& done, pb::JSON* reply) {
  if (!done) return rpc::Unknown(done.error());
  reply->set_content(*done);
  return grpc::Status::OK;
}

}  // namespace

// Defined here and only declared in service.h, which keeps the generated protobuf header out of
// the files that include it.
class DevicePresetService::Handlers final : public pb::DevicePresetService::Service {
 public:
  explicit Handlers(service::Operations& operations) : ops_(operations) {}

  grpc::Status GetDevicePresetHeaderList(grpc::ServerContext*, const pb::EmptyMessage*,
                                         pb::DevicePresetHeaderList* reply) override {
    auto headers = ops_.GetDevicePresetHeaderList();
    // Tested before the first entry is added, so a failure leaves no half-filled list.
    if (!headers) return rpc::Unknown(headers.error());
    for (const service::HeaderEntry& entry : *headers) {
      pb::DevicePresetHeader* header = reply->add_headers();
      header->set_guid(entry.guid);
      // headerdata is a nested message; the mutable_ accessor creates it on first use.
      header->mutable_headerdata()->set_content(entry.header_json);
    }
    return grpc::Status::OK;
  }

  grpc::Status GetDevicePreset(grpc::ServerContext*, const pb::Integer* request, pb::JSON* reply) override {
    return Reply(ops_.GetDevicePreset(request->content()), reply);
  }

  grpc::Status GetDevicePresetSections(grpc::ServerContext*, const pb::Integer* request,
                                       pb::AvailableSections* reply) override {
    auto sections = ops_.GetDevicePresetSections(request->content());
    if (!sections) return rpc::Unknown(sections.error());
    for (const std::string& name : sections->audio) reply->add_audiosections(name);
    for (const std::string& name : sections->system) reply->add_systemsections(name);
    return grpc::Status::OK;
  }

  grpc::Status CreateDevicePreset(grpc::ServerContext*, const pb::PresetCreationParameters* request,
                                  pb::JSON* reply) override {
    // The request type is shared with CreateDevicePresetAndSave; its guid field is not read here.
    return Reply(ops_.CreateDevicePreset(request->name(), request->type()), reply);
  }

  grpc::Status CreateDevicePresetAndSave(grpc::ServerContext*, const pb::PresetCreationParameters* request,
                                         pb::JSON* reply) override {
    return Reply(ops_.CreateDevicePresetAndSave(request->name(), request->guid(), request->type()), reply);
  }

  grpc::Status GetEmptyGUID(grpc::ServerContext*, const pb::EmptyMessage*, pb::Integer* reply) override {
    auto guid = ops_.GetEmptyGUID();
    if (!guid) return rpc::Unknown(guid.error());
    reply->set_content(*guid);
    return grpc::Status::OK;
  }

  grpc::Status SaveDevicePreset(grpc::ServerContext*, const pb::DevicePreset* request, pb::Boolean* reply) override {
    // When presetdata is absent its content reads as empty text; the handler passes that on and
    // leaves the judgement to the operation.
    return Reply(ops_.SaveDevicePreset(request->presetdata().content(), request->guid()), reply);
  }

  grpc::Status DeleteDevicePreset(grpc::ServerContext*, const pb::Integer* request, pb::Boolean* reply) override {
    return Reply(ops_.DeleteDevicePreset(request->content()), reply);
  }

  grpc::Status ApplyDevicePreset(grpc::ServerContext*, const pb::PresetSetParameters* request,
                                 pb::Boolean* reply) override {
    return Reply(ops_.ApplyDevicePreset(request->guid(), AudioOf(request->audio()), SystemOf(request->system())), reply);
  }

  grpc::Status ApplyAllDevicePreset(grpc::ServerContext*, const pb::Integer* request, pb::Boolean* reply) override {
    return Reply(ops_.ApplyAllDevicePreset(request->content()), reply);
  }

  grpc::Status ApplyAllThisDevicePreset(grpc::ServerContext*, const pb::JSON* request, pb::Boolean* reply) override {
    return Reply(ops_.ApplyAllThisDevicePreset(request->content()), reply);
  }

  grpc::Status ApplyAllThisDevicePresetSections(grpc::ServerContext*, const pb::ThisPresetSetParameters* request,
                                                pb::Boolean* reply) override {
    return Reply(ops_.ApplyAllThisDevicePresetSections(request->content(),
                                                       AudioOf(request->audio()), SystemOf(request->system())),
                 reply);
  }

  grpc::Status GetLastAppliedPresetName(grpc::ServerContext*, const pb::EmptyMessage*,
                                        pb::StringResponse* reply) override {
    // Needs no error branch: the operation returns a plain string, so this rpc always ends with
    // OK.
    reply->set_content(ops_.GetLastAppliedPresetName());
    return grpc::Status::OK;
  }

  grpc::Status Backup(grpc::ServerContext*, const pb::EmptyMessage*, pb::Boolean* reply) override {
    return Reply(ops_.Backup(), reply);
  }

  grpc::Status Restore(grpc::ServerContext*, const pb::EmptyMessage*, pb::Boolean* reply) override {
    return Reply(ops_.Restore(), reply);
  }

  grpc::Status FactoryReset(grpc::ServerContext*, const pb::EmptyMessage*, pb::Boolean* reply) override {
    return Reply(ops_.FactoryReset(), reply);
  }

  grpc::Status Swap(grpc::ServerContext*, const pb::SwapRequest* request, pb::Boolean* reply) override {
    return Reply(ops_.Swap(request->guid1(), request->guid2()), reply);
  }

  grpc::Status Rename(grpc::ServerContext*, const pb::RenameRequest* request, pb::Boolean* reply) override {
    return Reply(ops_.Rename(request->guid(), request->name()), reply);
  }

 private:
  service::Operations& ops_;
};

DevicePresetService::DevicePresetService(service::Operations& operations)
    : handlers_(std::make_unique<Handlers>(operations)) {}

// Defaulted here, not in the header, because unique_ptr can delete Handlers only where the class
// is complete.
DevicePresetService::~DevicePresetService() = default;

// Ownership stays with handlers_. gRPC keeps the bare pointer after registration, so this object
// must live as long as the server that uses it.
grpc::Service* DevicePresetService::Service() { return handlers_.get(); }

}  // namespace presetvault
