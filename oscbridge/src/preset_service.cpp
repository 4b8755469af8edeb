/*
 * Creates, deletes and recalls device presets through a gRPC daemon. Callers name a preset by its
 * text, while the daemon's requests want a GUID, so deleting and recalling first go through
 * FindPreset, which fetches the header list and decodes the JSON in it. Creating asks the daemon
 * for an unused GUID instead. An operation takes one deadline at its start and hands it to both of
 * its calls, and a failure in the first call ends it before anything is changed.
 */
#include <grpcpp/grpcpp.h>

#include <nlohmann/json.hpp>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "device-preset-service.grpc.pb.h"
#include "jsontext/reader.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "src/deadline.h"
#include "src/services.h"

namespace oscbridge {
namespace {

using Stub = devicepresetserviceproto::DevicePresetService::Stub;
using Deadline = std::chrono::system_clock::time_point;
using devicepresetserviceproto::SystemSections;

// The header as the preset service gives it in JSON.
struct PresetHeaderData {
  std::int64_t Version = 0;
  std::string Name;
  std::int64_t Model = 0;
  std::int64_t BlockDataSize = 0;
  std::string Creator;
};

// The results of the single reads are not looked at; Finish gives the verdict for all five fields,
// so it has to come last.
basekit::Result<void> Decode(const nlohmann::json& object, PresetHeaderData& header) {
  jsontext::ObjectReader in(object);
  in.Read("Version", header.Version);
  in.Read("Name", header.Name);
  in.Read("Model", header.Model);
  in.Read("BlockDataSize", header.BlockDataSize);
  in.Read("Creator", header.Creator);
  return in.Finish();
}

// The GUID of the first preset of the list named exactly `name`; headers that do not decode are
// passed over.
basekit::Result<std::int32_t> FindPreset(Stub& stub, const std::string& name, Deadline deadline) {
  // The list is fetched anew for each lookup; no mapping from name to GUID is kept between
  // operations.
  auto list = rpc::Call(stub, &Stub::GetDevicePresetHeaderList, devicepresetserviceproto::EmptyMessage(), deadline);
  if (!list) return std::unexpected(list.error());
  for (const auto& header : list->headers()) {
    auto parsed = jsontext::Parse(header.headerdata().content());
    // Valid JSON that is no object, such as [1], is skipped like broken text, so one bad header
    // does not hide the presets after it.
    if (!parsed || !parsed->is_object()) continue;
    PresetHeaderData data;
    if (!Decode(*parsed, data)) continue;
    if (data.Name == name) return header.guid();
  }
  // Also the outcome for an empty list, or when no header decodes.
  return basekit::Fail(basekit::Format("preset not found : %s", name));
}

struct SectionWord {
  const char* word;
  SystemSections::SystemSectionEnum section;
};
// The words that select system sections. RecallPreset takes a word missing from this table for an
// audio section, so a new system section needs an entry here.
constexpr SectionWord kSystemWords[] = {
    {"OUTPUTCONFIGURATION", SystemSections::OUTPUTCONFIGURATION},
    {"WIFI", SystemSections::WIFI},
    {"ETHERNET", SystemSections::ETHERNET},
    {"BLUETOOTH", SystemSections::BLUETOOTH},
    {"PLAYER", SystemSections::PLAYER},
    {"FIR", SystemSections::FIR},
    {"AES", SystemSections::AES},
    {"LABELS", SystemSections::LABELS},
};

}  // namespace

struct DevicePresetsService::Stubs {
  std::unique_ptr<Stub> presets;
};

DevicePresetsService::DevicePresetsService(const std::string& address, basekit::Logger& log)
    : stubs_(std::make_unique<Stubs>(Stubs{devicepresetserviceproto::DevicePresetService::NewStub(rpc::Dial(address))})) {
  log.Info("Built new DevicePresets service");
}

DevicePresetsService::~DevicePresetsService() = default;

basekit::Result<void> DevicePresetsService::CreatePreset(const std::string& name) {
  // Shared by both calls: if fetching the GUID uses 1.5 s of the 2 s, the creation has 0.5 s left.
  const Deadline deadline = OperationDeadline();
  auto guid = rpc::Call(*stubs_->presets, &Stub::GetEmptyGUID, devicepresetserviceproto::EmptyMessage(), deadline);
  if (!guid) return std::unexpected(guid.error());
  devicepresetserviceproto::PresetCreationParameters request;
  request.set_name(name);
  request.set_guid(guid->content());
  return rpc::Outcome(rpc::Call(*stubs_->presets, &Stub::CreateDevicePresetAndSave, request, deadline));
}

basekit::Result<void> DevicePresetsService::DeletePreset(const std::string& name) {
  const Deadline deadline = OperationDeadline();
  auto guid = FindPreset(*stubs_->presets, name, deadline);
  if (!guid) return std::unexpected(guid.error());
  devicepresetserviceproto::Integer request;
  request.set_content(*guid);
  return rpc::Outcome(rpc::Call(*stubs_->presets, &Stub::DeleteDevicePreset, request, deadline));
}

basekit::Result<void> DevicePresetsService::RecallAllPreset(const std::string& name) {
  const Deadline deadline = OperationDeadline();
  auto guid = FindPreset(*stubs_->presets, name, deadline);
  if (!guid) return std::unexpected(guid.error());
  devicepresetserviceproto::Integer request;
  request.set_content(*guid);
  return rpc::Outcome(rpc::Call(*stubs_->presets, &Stub::ApplyAllDevicePreset, request, deadline));
}

// Splits the words into audio and system sections. For example, {"WIFI", "INPUT", "FIR"} gives
// system WIFI, FIR and audio INPUT, FIR.
basekit::Result<void> DevicePresetsService::RecallPreset(const std::string& name, const std::vector<std::string>& sections) {
  const Deadline deadline = OperationDeadline();
  auto guid = FindPreset(*stubs_->presets, name, deadline);
  if (!guid) return std::unexpected(guid.error());
  devicepresetserviceproto::PresetSetParameters request;
  request.set_guid(*guid);
  // Touching both submessages makes them present in the request even if no word falls to one of
  // them.
  request.mutable_audio();
  request.mutable_system();
  for (const std::string& word : sections) {
    // Compares the text exactly, so "wifi" in lower case is not found and goes to the audio
    // sections.
    const auto* system = std::ranges::find_if(kSystemWords, [&](const SectionWord& w) { return word == w.word; });
    if (system == std::end(kSystemWords)) {
      request.mutable_audio()->add_sections(word);
      continue;
    }
    request.mutable_system()->add_sections(system->section);
    // FIR is the one word that belongs to both sides.
    if (system->section == SystemSections::FIR) request.mutable_audio()->add_sections("FIR");
  }
  return rpc::Outcome(rpc::Call(*stubs_->presets, &Stub::ApplyDevicePreset, request, deadline));
}

}  // namespace oscbridge
