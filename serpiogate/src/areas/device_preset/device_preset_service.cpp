#include "areas/device_preset/device_preset_service.h"

#include "device-preset-service.grpc.pb.h"
#include "frame/client.h"
#include "jsontext/reader.h"
#include "presetdoc/document.h"

namespace serpiogate::device_preset {
namespace {

using Stub = contract::DevicePresetService::Stub;

contract::Integer Guid(std::int32_t guid) {
  contract::Integer request;
  request.set_content(guid);
  return request;
}

contract::PresetCreationParameters Creation(const std::string& name, std::int32_t guid, const std::string& type) {
  contract::PresetCreationParameters request;
  request.set_name(name);
  request.set_guid(guid);
  request.set_type(type);
  return request;
}

// A header text read with the preset document's own rules; nullopt when it is not one.
std::optional<DevicePresetHeaderDataResponse> ReadHeader(const std::string& text) {
  presetdoc::DevicePresetHeader header;
  if (!jsontext::Unmarshal(text, header)) return std::nullopt;
  return DevicePresetHeaderDataResponse{.Name = header.Name,
                                        .Version = header.Version,
                                        .Model = header.Model,
                                        .Scheme = header.Scheme,
                                        .BlockDataSize = header.BlockDataSize,
                                        .Creator = header.Creator,
                                        .Type = header.Type};
}

}  // namespace

struct DevicePresetService::Client {
  std::unique_ptr<Stub> stub;
};

DevicePresetService::DevicePresetService() = default;
DevicePresetService::~DevicePresetService() = default;

basekit::Result<void> DevicePresetService::Init() {
  auto channel = ConnectService("DEVICEPRESET");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{contract::DevicePresetService::NewStub(*channel)});
  return {};
}

basekit::Result<contract::DevicePresetHeaderList> DevicePresetService::GetDevicePresetHeaderList() {
  return UnaryCall(*client_->stub, &Stub::GetDevicePresetHeaderList, contract::EmptyMessage());
}

basekit::Result<contract::StringResponse> DevicePresetService::GetLastAppliedDevicePreset() {
  return UnaryCall(*client_->stub, &Stub::GetLastAppliedPresetName, contract::EmptyMessage());
}

basekit::Result<contract::JSON> DevicePresetService::GetDevicePreset(std::int32_t guid) {
  return UnaryCall(*client_->stub, &Stub::GetDevicePreset, Guid(guid));
}

basekit::Result<contract::AvailableSections> DevicePresetService::GetDevicePresetSections(std::int32_t guid) {
  return UnaryCall(*client_->stub, &Stub::GetDevicePresetSections, Guid(guid));
}

basekit::Result<contract::JSON> DevicePresetService::CreateDevicePreset(const std::string& name, std::int32_t guid,
                                                                       const std::string& type) {
  return UnaryCall(*client_->stub, &Stub::CreateDevicePreset, Creation(name, guid, type));
}

basekit::Result<contract::JSON> DevicePresetService::CreateDevicePresetAndSave(const std::string& name,
                                                                              std::int32_t guid,
                                                                              const std::string& type) {
  return UnaryCall(*client_->stub, &Stub::CreateDevicePresetAndSave, Creation(name, guid, type));
}

basekit::Result<contract::Boolean> DevicePresetService::SaveDevicePreset(std::int32_t guid, const std::string& document) {
  contract::DevicePreset request;
  request.set_guid(guid);
  request.mutable_presetdata()->set_content(document);
  return UnaryCall(*client_->stub, &Stub::SaveDevicePreset, request);
}

basekit::Result<contract::Integer> DevicePresetService::GetEmptyGuid() {
  return UnaryCall(*client_->stub, &Stub::GetEmptyGUID, contract::EmptyMessage());
}

basekit::Result<contract::Boolean> DevicePresetService::ApplyDevicePreset(std::int32_t guid,
                                                                         const std::vector<std::string>& audio,
                                                                         const std::vector<std::int32_t>& system) {
  contract::PresetSetParameters request;
  request.set_guid(guid);
  request.mutable_audio()->mutable_sections()->Assign(audio.begin(), audio.end());
  // Repeated enums are kept as their numbers, so any number passes unchanged.
  request.mutable_system()->mutable_sections()->Assign(system.begin(), system.end());
  return UnaryCall(*client_->stub, &Stub::ApplyDevicePreset, request);
}

basekit::Result<contract::Boolean> DevicePresetService::ApplyAllDevicePreset(std::int32_t guid) {
  return UnaryCall(*client_->stub, &Stub::ApplyAllDevicePreset, Guid(guid));
}

basekit::Result<contract::Boolean> DevicePresetService::ApplyAllThisDevicePreset(const std::string& document) {
  contract::JSON request;
  request.set_content(document);
  return UnaryCall(*client_->stub, &Stub::ApplyAllThisDevicePreset, request);
}

basekit::Result<contract::Boolean> DevicePresetService::DeleteDevicePreset(std::int32_t guid) {
  return UnaryCall(*client_->stub, &Stub::DeleteDevicePreset, Guid(guid));
}

basekit::Result<contract::Boolean> DevicePresetService::Rename(std::int32_t guid, const std::string& name) {
  contract::RenameRequest request;
  request.set_guid(guid);
  request.set_name(name);
  return UnaryCall(*client_->stub, &Stub::Rename, request);
}

basekit::Result<DevicePresetHeaderListResponse> DevicePresetService::GetPresets_v2() {
  auto list = GetDevicePresetHeaderList();
  if (!list) return std::unexpected(list.error());
  DevicePresetHeaderListResponse presets;
  for (const auto& header : list->headers()) {
    // A record without header data reads as an empty text, which is not a header: left out too.
    auto data = ReadHeader(header.headerdata().content());
    if (!data) continue;
    presets.Headers.push_back({.GUID = header.guid(), .Data = std::move(*data)});
  }
  return presets;
}

basekit::Result<DevicePresetResponse> DevicePresetService::GetDevicePreset_v2(std::int32_t guid) {
  auto document = GetDevicePreset(guid);
  if (!document) return std::unexpected(document.error());
  auto sections = GetDevicePresetSections(guid);
  if (!sections) return std::unexpected(sections.error());
  return DevicePresetResponse{
      .Json = document->content(),
      .AudioSections = {sections->audiosections().begin(), sections->audiosections().end()},
      .SystemSections = {sections->systemsections().begin(), sections->systemsections().end()},
  };
}

}  // namespace serpiogate::device_preset
