/*
 * Carries calls between layers that know each other only through interfaces. A request from the
 * gRPC layer enters ServiceOperations, which hands it to the preset flows; the flows reach the
 * devices through ClientPeers and the presets through StoreAdapter. The two adapters beneath the
 * flows work on a DevicePresetServiceServer, while ServiceOperations keeps a reference to the
 * flows. None of the three owns what it refers to, so the state must outlive both adapters and the
 * flows must outlive ServiceOperations.
 */
#pragma once
// The glue between the program's parts: the client wrappers serve the preset flows' peer
// interfaces (operations/peers.h), the preset store serves their store interface
// (operations/store_port.h), and the flows serve the gRPC layer's operations (service/operations.h).

#include <string>
#include <string_view>
#include <vector>

#include "operations/operations.h"
#include "operations/peers.h"
#include "operations/store_port.h"
#include "server/server_state.h"
#include "service/operations.h"

namespace presetvault {

// Every peer interface over the six client wrappers.
class ClientPeers final : public HalPort,
                          public NetworkPort,
                          public BluetoothPort,
                          public PlayerPort,
                          public LabelsPort,
                          public EventsPort {
 public:
  explicit ClientPeers(const DevicePresetServiceServer& state) : state_(state) {}
  // One object fills all six places; `*this` converts to the port type that each place asks for.
  // Deriving from another port is therefore not enough to add a peer: it needs a place here as
  // well.
  Peers peers() { return Peers{*this, *this, *this, *this, *this, *this}; }

  // The hardware daemon.
  Defaulted<std::string> GetDSPScheme() override;
  basekit::Result<void> WriteAudioSection(const std::string& section, const std::string& content) override;
  // Returns nothing, so a caller cannot learn that the write failed; WriteAudioSection is the one
  // to use where the outcome matters.
  void WriteAudioSectionWithoutErrorsChecks(const std::string& section, const std::string& content) override;
  basekit::Result<void> WriteGroup(int slot, const confsections::SingleGroup& group) override;
  basekit::Result<void> WriteOutputConfiguration(const std::string& channel,
                                                 const confsections::OutputConfigurationStruct& record) override;
  basekit::Result<void> ApplyOutputConfiguration() override;
  Defaulted<bool> GetAES() override;
  basekit::Result<void> SetAES(bool on) override;
  Defaulted<int> GetNumberOfChannels() override;
  basekit::Result<void> SetFIR(int slot, const confsections::FirFilter& filter) override;
  Defaulted<std::vector<int>> ListFactoryPresetGuids() override;
  basekit::Result<void> DeleteFactoryPreset(int guid) override;
  basekit::Result<void> SetPBTL(int channel, int mode) override;

  // The network manager.
  basekit::Result<void> SetTechnology(const std::string& name, bool on) override;
  basekit::Result<void> APPower(bool on, const APInfo& info) override;
  basekit::Result<void> EnableEthernetDHCP() override;

  // The Bluetooth manager.
  basekit::Result<void> SetAlias(const std::string& alias) override;
  Defaulted<std::string> GetAlias() override;
  basekit::Result<void> SetPowerOnBoot(bool on) override;
  basekit::Result<void> SetDiscoverableOnBoot(bool on) override;
  basekit::Result<void> SetAlwaysDiscoverable(bool on) override;
  basekit::Result<void> SetSecurePairing(bool on) override;
  basekit::Result<void> SetPassword(const std::string& password) override;

  // The media player.
  basekit::Result<void> SetMode(const std::string& mode) override;
  basekit::Result<void> SetAutostart(bool on) override;
  basekit::Result<void> SetVolume(int volume) override;

  // The labels service.
  basekit::Result<void> WriteLabel(const std::string& matrix, const std::string& direction, int channel,
                                   const std::string& name) override;

  // The notification service; results are not examined.
  void PresetEvent(std::string_view path, std::string_view value, Priority priority) override;
  // Like PresetEvent it returns nothing, so a notification has no error to pass back to a flow.
  // The text is a view, valid for the length of the call; an implementation that keeps it longer
  // must copy it.
  void NotifyLoadingProgress(int jobs, int completed, std::string_view current) override;

 private:
  const DevicePresetServiceServer& state_;
};

// The flows' store interface over the preset store, the header of a new preset and the
// compatibility test.
class StoreAdapter final : public StorePort {
 public:
  explicit StoreAdapter(const DevicePresetServiceServer& state) : state_(state) {}

  std::string PresetFolder() const override { return state_.preset_folder; }
  std::string BackupFolder() const override { return state_.backup_folder; }
  // Hands out a reference into the state, as Defaults does, while the folder names above are
  // returned by value; the reference holds only as long as the state does.
  const confsections::SectionFolder& Sections() const override { return state_.sections; }
  const presetdoc::PresetDefaults& Defaults() const override { return state_.defaults; }
  int MaxPresets() const override { return state_.presets.MaxPresets(); }
  // A range test, not a lookup: a number within the limit passes whether or not a preset is held
  // under it.
  bool IsGUIDValid(int guid) const override { return state_.presets.IsGUIDValid(guid); }
  bool IsNameUnique(const std::string& name) const override { return state_.presets.IsNameUnique(name); }
  // The number is not reserved. Until a Put uses it, a second call can return the same one, so a
  // flow must not ask for several numbers in a row and expect them to differ.
  basekit::Result<int> GetNewGUID() const override { return state_.presets.GetNewGUID(); }
  // Writes the file and leaves the map in memory alone. Get, Guids and IsNameUnique take notice of
  // the preset only after a Put with the same GUID.
  basekit::Result<void> StorePreset(const presetdoc::DevicePreset& preset, int guid) override {
    return state_.presets.StorePreset(preset, guid);
  }
  std::string LastAppliedPreset() const override { return state_.presets.LastAppliedPreset(); }
  basekit::Result<void> SetLastAppliedPreset(std::string name) override {
    return state_.presets.SetLastAppliedPreset(std::move(name));
  }
  std::vector<int> Guids() const override { return state_.presets.Guids(); }
  // Gives a copy, or nothing when no preset has the GUID; changes to the copy reach the store only
  // through Put.
  std::optional<presetdoc::DevicePreset> Get(int guid) const override { return state_.presets.Find(guid); }
  // Memory only: records the preset and the file it lives in, without writing that file.
  void Put(int guid, presetdoc::DevicePreset preset, std::string file) override {
    state_.presets.Put(guid, std::move(preset), std::move(file));
  }
  // Forgets the preset and its list of files but deletes nothing on disk. A flow that wants to
  // delete the files has to call FilesOf first, as the list is empty afterwards.
  void Erase(int guid) override { state_.presets.Erase(guid); }
  std::vector<std::string> FilesOf(int guid) const override { return state_.presets.FilesOf(guid); }
  basekit::Result<presetdoc::DevicePresetHeader> NewPresetHeader(const std::string& name,
                                                                const std::string& type) override;
  bool CanApplyThisPreset(const presetdoc::DevicePreset& preset) override;

 private:
  const DevicePresetServiceServer& state_;
};

// The gRPC layer's operations over the preset flows.
class ServiceOperations final : public service::Operations {
 public:
  // The qualified name matters, as the base class is an Operations too: this parameter is the
  // flows' class, the base is the gRPC layer's interface.
  explicit ServiceOperations(presetvault::Operations& flows) : flows_(flows) {}

  basekit::Result<std::vector<service::HeaderEntry>> GetDevicePresetHeaderList() override;
  basekit::Result<std::string> GetDevicePreset(int guid) override { return flows_.GetDevicePreset(guid); }
  basekit::Result<service::AvailableSections> GetDevicePresetSections(int guid) override;
  basekit::Result<std::string> CreateDevicePreset(const std::string& name, const std::string& type) override {
    return flows_.CreateDevicePreset(name, type);
  }
  // Name and type are both strings with the GUID between them; exchanging the two would still
  // compile.
  basekit::Result<std::string> CreateDevicePresetAndSave(const std::string& name, int guid,
                                                         const std::string& type) override {
    return flows_.CreateDevicePresetAndSave(name, guid, type);
  }
  basekit::Result<int> GetEmptyGUID() override { return flows_.GetEmptyGUID(); }
  basekit::Result<void> SaveDevicePreset(const std::string& content, int guid) override {
    return flows_.SaveDevicePreset(content, guid);
  }
  basekit::Result<void> DeleteDevicePreset(int guid) override { return flows_.DeleteDevicePreset(guid); }
  basekit::Result<void> ApplyDevicePreset(int guid, const std::vector<std::string>& audio,
                                          const std::vector<int>& system) override {
    return flows_.ApplyDevicePreset(guid, audio, system);
  }
  basekit::Result<void> ApplyAllDevicePreset(int guid) override { return flows_.ApplyAllDevicePreset(guid); }
  basekit::Result<void> ApplyAllThisDevicePreset(const std::string& content) override {
    return flows_.ApplyAllThisDevicePreset(content);
  }
  basekit::Result<void> ApplyAllThisDevicePresetSections(const std::string& content,
                                                         const std::vector<std::string>& audio,
                                                         const std::vector<int>& system) override {
    return flows_.ApplyAllThisDevicePresetSections(content, audio, system);
  }
  // No Result here, so this operation has no way to report a failure.
  std::string GetLastAppliedPresetName() override { return flows_.GetLastAppliedPresetName(); }
  basekit::Result<void> Backup() override { return flows_.Backup(); }
  basekit::Result<void> Restore() override { return flows_.Restore(); }
  basekit::Result<void> FactoryReset() override { return flows_.FactoryReset(); }
  basekit::Result<void> Swap(int guid1, int guid2) override { return flows_.Swap(guid1, guid2); }
  basekit::Result<void> Rename(int guid, const std::string& name) override { return flows_.Rename(guid, name); }

 private:
  presetvault::Operations& flows_;
};

}  // namespace presetvault
