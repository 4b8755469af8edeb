#include "server/wiring.h"

#include "service.pb.h"
#include "store/preset_header.h"

namespace presetvault {

// ---- the hardware daemon ----

Defaulted<std::string> ClientPeers::GetDSPScheme() { return state_.boardhal.GetDSPScheme(); }
basekit::Result<void> ClientPeers::WriteAudioSection(const std::string& section, const std::string& content) {
  return state_.boardhal.WriteAudioSection(section, content);
}
void ClientPeers::WriteAudioSectionWithoutErrorsChecks(const std::string& section, const std::string& content) {
  state_.boardhal.WriteAudioSectionWithoutErrorsChecks(section, content);
}
basekit::Result<void> ClientPeers::WriteGroup(int slot, const confsections::SingleGroup& group) {
  return state_.boardhal.WriteGroup(slot, group);
}
basekit::Result<void> ClientPeers::WriteOutputConfiguration(const std::string& channel,
                                                            const confsections::OutputConfigurationStruct& record) {
  return state_.boardhal.WriteOutputConfiguration(channel, record);
}
basekit::Result<void> ClientPeers::ApplyOutputConfiguration() { return state_.boardhal.ApplyOutputConfiguration(); }
Defaulted<bool> ClientPeers::GetAES() { return state_.boardhal.GetAES(); }
basekit::Result<void> ClientPeers::SetAES(bool on) { return state_.boardhal.SetAES(on); }
Defaulted<int> ClientPeers::GetNumberOfChannels() { return state_.boardhal.GetNumberOfChannels(); }
basekit::Result<void> ClientPeers::SetFIR(int slot, const confsections::FirFilter& filter) {
  return state_.boardhal.SetFIR(slot, filter);
}
Defaulted<std::vector<int>> ClientPeers::ListFactoryPresetGuids() {
  auto listed = state_.boardhal.ListFactoryPresets();
  Defaulted<std::vector<int>> guids{{}, listed.error};
  for (const serverProtoFiles::PresetMetadata& preset : listed.value) guids.value.push_back(preset.header().guid());
  return guids;
}
basekit::Result<void> ClientPeers::DeleteFactoryPreset(int guid) { return state_.boardhal.DeleteFactoryPreset(guid); }
basekit::Result<void> ClientPeers::SetPBTL(int channel, int mode) { return state_.boardhal.SetPBTL(channel, mode); }

// ---- the network manager ----

basekit::Result<void> ClientPeers::SetTechnology(const std::string& name, bool on) {
  return state_.netkeeper.SetTechnology(name, on);
}
basekit::Result<void> ClientPeers::APPower(bool on, const APInfo& info) {
  return state_.netkeeper.APPower(on, {.Name = info.Name, .Pwd = info.Pwd, .Prefix = info.Prefix});
}
basekit::Result<void> ClientPeers::EnableEthernetDHCP() { return state_.netkeeper.EnableEthernetDHCP(); }

// ---- the Bluetooth manager ----

basekit::Result<void> ClientPeers::SetAlias(const std::string& alias) { return state_.bluetooth.SetAlias(alias); }
Defaulted<std::string> ClientPeers::GetAlias() { return state_.bluetooth.GetAlias(); }
basekit::Result<void> ClientPeers::SetPowerOnBoot(bool on) { return state_.bluetooth.SetPowerOnBoot(on); }
basekit::Result<void> ClientPeers::SetDiscoverableOnBoot(bool on) { return state_.bluetooth.SetDiscoverableOnBoot(on); }
basekit::Result<void> ClientPeers::SetAlwaysDiscoverable(bool on) { return state_.bluetooth.SetAlwaysDiscoverable(on); }
basekit::Result<void> ClientPeers::SetSecurePairing(bool on) { return state_.bluetooth.SetSecurePairing(on); }
basekit::Result<void> ClientPeers::SetPassword(const std::string& password) {
  return state_.bluetooth.SetPassword(password);
}

// ---- the media player and the labels service ----

basekit::Result<void> ClientPeers::SetMode(const std::string& mode) { return state_.tuneplay.SetMode(mode); }
basekit::Result<void> ClientPeers::SetAutostart(bool on) { return state_.tuneplay.SetAutostart(on); }
basekit::Result<void> ClientPeers::SetVolume(int volume) { return state_.tuneplay.SetVolume(volume); }
basekit::Result<void> ClientPeers::WriteLabel(const std::string& matrix, const std::string& direction, int channel,
                                              const std::string& name) {
  return state_.labelsmith.WriteLabel(matrix, direction, channel, name);
}

// ---- the notification service ----

void ClientPeers::PresetEvent(std::string_view path, std::string_view value, Priority priority) {
  (void)state_.notificator.NotifyPresetEvent(std::string(path), std::string(value),
                                             static_cast<EventPriority>(static_cast<int>(priority)));
}
void ClientPeers::NotifyLoadingProgress(int jobs, int completed, std::string_view current) {
  (void)state_.notificator.NotifyLoadingProgress(jobs, completed, std::string(current));
}

// ---- the store ----

basekit::Result<presetdoc::DevicePresetHeader> StoreAdapter::NewPresetHeader(const std::string& name,
                                                                            const std::string& type) {
  return presetvault::NewPresetHeader(state_.boardhal, state_.sections, state_.preset_version, name, type, state_.log);
}

bool StoreAdapter::CanApplyThisPreset(const presetdoc::DevicePreset& preset) {
  return presetvault::CanApplyThisPreset(state_.boardhal, state_.sections, preset);
}

// ---- the gRPC layer ----

basekit::Result<std::vector<service::HeaderEntry>> ServiceOperations::GetDevicePresetHeaderList() {
  auto headers = flows_.GetDevicePresetHeaderList();
  if (!headers) return std::unexpected(headers.error());
  std::vector<service::HeaderEntry> entries;
  entries.reserve(headers->size());
  for (PresetHeaderEntry& header : *headers) entries.push_back({header.guid, std::move(header.header)});
  return entries;
}

basekit::Result<service::AvailableSections> ServiceOperations::GetDevicePresetSections(int guid) {
  auto sections = flows_.GetDevicePresetSections(guid);
  if (!sections) return std::unexpected(sections.error());
  return service::AvailableSections{std::move(sections->audio), std::move(sections->system)};
}

}  // namespace presetvault
