#include <grpcpp/grpcpp.h>

#include <nlohmann/json.hpp>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "clients/service_clients.h"
#include "device-preset-service.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"

namespace cloudlink {

namespace pb = ::devicepresetserviceproto;
using Service = pb::DevicePresetService::Stub;

namespace {

// Applying a preset reprograms the whole device.
constexpr std::chrono::milliseconds kApplyDeadline = std::chrono::seconds(60);

// The preset's name in its header text, or "" when it has none.
std::string NameOf(const pb::DevicePresetHeader& header) {
  const auto parsed = nlohmann::json::parse(header.headerdata().content(), nullptr, false);
  if (!parsed.is_object()) return "";
  auto name = parsed.find("Name");
  return name != parsed.end() && name->is_string() ? name->get<std::string>() : "";
}

}  // namespace

struct DevicePresetClient::Stub {
  std::unique_ptr<Service> presets;
};

DevicePresetClient::DevicePresetClient(const std::string& address, basekit::Logger& log)
    : log_(log), stub_(std::make_unique<Stub>(Stub{pb::DevicePresetService::NewStub(rpc::Dial(address))})) {}

DevicePresetClient::~DevicePresetClient() = default;

basekit::Result<void> DevicePresetClient::CreatePreset(const std::string& name) {
  auto guid = rpc::Call(*stub_->presets, &Service::GetEmptyGUID, pb::EmptyMessage(), kCallDeadline);
  if (!guid) {
    log_.Error("Cannot get an empty GUID to store preset : %+v", guid.error());
    return std::unexpected(guid.error());
  }
  pb::PresetCreationParameters request;
  request.set_name(name);
  request.set_guid(guid->content());
  auto created = rpc::Call(*stub_->presets, &Service::CreateDevicePresetAndSave, request, kCallDeadline);
  if (!created) log_.Error("Cannot create preset with name %s : %+v", name, created.error());
  return rpc::Outcome(created);
}

basekit::Result<std::vector<std::string>> DevicePresetClient::ListPresets() {
  auto headers = rpc::Call(*stub_->presets, &Service::GetDevicePresetHeaderList, pb::EmptyMessage(), kCallDeadline);
  if (!headers) {
    log_.Error("Cannot get the list of device presets : %+v", headers.error());
    return std::unexpected(headers.error());
  }
  std::vector<std::string> names;
  for (const pb::DevicePresetHeader& header : headers->headers()) {
    std::string name = NameOf(header);
    if (name.empty()) {
      log_.Error("Cannot parse header data for device preset with GUID=%d", header.guid());
      continue;
    }
    names.push_back(std::move(name));
  }
  return names;
}

basekit::Result<std::int32_t> DevicePresetClient::GuidOf(const std::string& name) {
  auto headers = rpc::Call(*stub_->presets, &Service::GetDevicePresetHeaderList, pb::EmptyMessage(), kCallDeadline);
  if (!headers) {
    log_.Error("Cannot get the list of device presets : %+v", headers.error());
    return std::unexpected(headers.error());
  }
  std::optional<std::int32_t> guid;
  for (const pb::DevicePresetHeader& header : headers->headers()) {
    if (NameOf(header) == name) guid = header.guid();  // the last one named so wins
  }
  if (!guid) {
    log_.Error("Cannot find device preset \"%s\"", name);
    return basekit::Fail("cannot find device preset \"" + name + "\"");
  }
  return *guid;
}

basekit::Result<void> DevicePresetClient::ApplyPreset(const std::string& name) {
  auto guid = GuidOf(name);
  if (!guid) return std::unexpected(guid.error());
  pb::Integer which;
  which.set_content(*guid);
  auto sections = rpc::Call(*stub_->presets, &Service::GetDevicePresetSections, which, kCallDeadline);
  if (!sections) {
    log_.Error("Cannot get device preset sections: %+v", sections.error());
    return std::unexpected(sections.error());
  }
  pb::PresetSetParameters request;
  request.set_guid(*guid);
  for (const std::string& section : sections->audiosections()) request.mutable_audio()->add_sections(section);
  // The system sections the cloud applies, whatever the preset holds; never the network, Bluetooth
  // or FIR sections.
  for (auto section : {pb::SystemSections::OUTPUTCONFIGURATION, pb::SystemSections::LABELS, pb::SystemSections::AES,
                       pb::SystemSections::PLAYER}) {
    request.mutable_system()->add_sections(section);
  }
  auto applied = rpc::Call(*stub_->presets, &Service::ApplyDevicePreset, request, kApplyDeadline);
  if (!applied) log_.Error("Cannot apply device preset \"%s\" with guid %d : %+v", name, *guid, applied.error());
  return rpc::Outcome(applied);
}

basekit::Result<void> DevicePresetClient::DeletePreset(const std::string& name) {
  auto guid = GuidOf(name);
  if (!guid) return std::unexpected(guid.error());
  pb::Integer which;
  which.set_content(*guid);
  auto deleted = rpc::Call(*stub_->presets, &Service::DeleteDevicePreset, which, kCallDeadline);
  if (!deleted) log_.Error("Cannot delete device preset \"%s\" with guid %d : %+v", name, *guid, deleted.error());
  return rpc::Outcome(deleted);
}

std::unique_ptr<DevicePresetClient> NewDevicePresetClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<DevicePresetClient>(address, log);
  log.Info("Built new DevicePreset client");
  return client;
}

}  // namespace cloudlink
