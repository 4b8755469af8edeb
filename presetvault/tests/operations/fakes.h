/*
 * Tests drive a real Operations object whose surroundings are all in memory or in a temporary
 * folder. A call on it goes out through the ports to one RecordingPeers object, which notes the
 * call and then answers from its public fields or with a scripted error. Presets go through
 * FolderStore, which pairs a map with JSON files on disk so that tests can compare the two. Set
 * fields and scripted failures before the operation that should meet them, and read the recorded
 * results after it has returned. The fixture's members depend on each other, so their declaration
 * order matters.
 */
#pragma once
// Stand-ins for the operations' tests: peers that record every call in order and fail the calls a
// test names, a store over a temporary folder, and a fixture that holds them with a logger whose
// lines the test can read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "operations/operations.h"
#include "operations/peers.h"
#include "operations/store_port.h"
#include "presetdoc/defaults.h"
#include "presetdoc/reading.h"
#include "progtest/temp_folder.h"

namespace presetvault::testing {

namespace fs = std::filesystem;

// One progress notice. The defaulted comparison lets a test check job count, completed count and
// section name in a single expectation.
struct Progress {
  int jobs = 0;
  int completed = 0;
  std::string current;
  bool operator==(const Progress&) const = default;
};

// One notification. The value may be a GUID as text ("6"), a preset name ("doc2") or empty,
// depending on the operation; priority takes part in the comparison.
struct Event {
  std::string path;
  std::string value;
  Priority priority = Priority::kMid;
  bool operator==(const Event&) const = default;
};

// Every port at once. A call is recorded as "<Method> <arguments>" ("WriteAudioSection MATRIX",
// "WriteGroup 2", "SetTechnology wifi 1"); `Fail("SetTechnology")` makes every call of that method
// fail with "<Method> failed".
class RecordingPeers : public HalPort,
                       public NetworkPort,
                       public BluetoothPort,
                       public PlayerPort,
                       public LabelsPort,
                       public EventsPort {
 public:
  // All six ports refer to this one object, which keeps calls to different ports in a single
  // ordered list. The object must therefore outlive the returned set and any Operations built on
  // it.
  Peers peers() { return Peers{*this, *this, *this, *this, *this, *this}; }

  // Takes a method name or a whole recorded call: "SetPBTL" refuses all channels, "SetPBTL 2 0"
  // just that one. The failure lasts until Succeed is given the same text. Neither method locks,
  // so use them while no operation runs on another thread.
  void Fail(const std::string& method) { failing_.insert(method); }
  void Succeed(const std::string& method) { failing_.erase(method); }
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // recording.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The space after the method name keeps longer names out: asking for "WriteAudioSection" does
  // not return "WriteAudioSectionWithoutErrorsChecks MATRIX".
  std::vector<std::string> CallsOf(const std::string& method) const {
    std::vector<std::string> found;
    for (const auto& call : Calls())
      if (call == method || call.starts_with(method + " ")) found.push_back(call);
    return found;
  }

  // What the DSP reports when a snapshot is taken. It has no OUTPUT section, so a restore from
  // such a snapshot writes just INPATCH, MATRIX and INPUT.
  std::string scheme = R"({"INPUT":{"CHL001":{"VOLUME01":{"GAIN":-3}}},"MATRIX":{"m":1},"INPATCH":{"p":2},)"
                       R"("FACTORY":{"f":0}})";
  std::string alias;  // empty: GetAlias fails
  bool aes = true;
  int channels = 4;
  // Values on both sides of the default slot count of 1000: a factory reset is expected to delete
  // 1000 and 1500 and leave 10 and 20.
  std::vector<int> factory_presets = {10, 20, 1000, 1500};
  std::vector<Progress> progress;
  std::vector<Event> events;
  // Holds the latest text per section; a second write to the same section replaces the first.
  std::map<std::string, std::string> audio_written;  // section to text

  // HalPort
  Defaulted<std::string> GetDSPScheme() override {
    // A Defaulted result carries a usable value next to the optional error, so even a failure
    // returns something, here an empty scheme.
    if (auto e = Call("GetDSPScheme")) return {"", e};
    return {scheme, std::nullopt};
  }
  basekit::Result<void> WriteAudioSection(const std::string& section, const std::string& content) override {
    // Returns before the content is stored, so a refused write leaves the earlier text in
    // audio_written.
    if (auto e = Call("WriteAudioSection " + section, "WriteAudioSection")) return std::unexpected(*e);
    // Taken only after Call has released the same mutex. It isn't recursive, so calling Call with
    // the lock held would deadlock.
    std::lock_guard lock(mutex_);
    audio_written[section] = content;
    return {};
  }
  void WriteAudioSectionWithoutErrorsChecks(const std::string& section, const std::string& content) override {
    (void)Call("WriteAudioSectionWithoutErrorsChecks " + section, "WriteAudioSectionWithoutErrorsChecks");
    // This variant has no way to report failure: the call is recorded, a scripted error is
    // dropped, and the content is stored regardless.
    std::lock_guard lock(mutex_);
    audio_written[section] = content;
  }
  basekit::Result<void> WriteGroup(int slot, const confsections::SingleGroup&) override {
    // Only the slot is recorded; the group's content can't be checked through the call list.
    return Result(Call(basekit::Format("WriteGroup %d", slot), "WriteGroup"));
  }
  basekit::Result<void> WriteOutputConfiguration(const std::string& channel,
                                                 const confsections::OutputConfigurationStruct& record) override {
    // Yields texts such as "WriteOutputConfiguration CHL001 P1", which show both the channel key
    // and the chosen preset.
    return Result(Call("WriteOutputConfiguration " + channel + " " + record.Preset, "WriteOutputConfiguration"));
  }
  basekit::Result<void> ApplyOutputConfiguration() override { return Result(Call("ApplyOutputConfiguration")); }
  Defaulted<bool> GetAES() override {
    if (auto e = Call("GetAES")) return {false, e};
    return {aes, std::nullopt};
  }
  basekit::Result<void> SetAES(bool on) override { return Result(Call(basekit::Format("SetAES %v", on), "SetAES")); }
  Defaulted<int> GetNumberOfChannels() override {
    // The error comes with a count of 4, so a caller that ignored it would carry on with a
    // plausible number. The factory reset test relies on the error being noticed.
    if (auto e = Call("GetNumberOfChannels")) return {4, e};
    return {channels, std::nullopt};
  }
  basekit::Result<void> SetFIR(int slot, const confsections::FirFilter& filter) override {
    return Result(Call(basekit::Format("SetFIR %d %s", slot, filter.Name), "SetFIR"));
  }
  Defaulted<std::vector<int>> ListFactoryPresetGuids() override {
    if (auto e = Call("ListFactoryPresetGuids")) return {{}, e};
    return {factory_presets, std::nullopt};
  }
  basekit::Result<void> DeleteFactoryPreset(int guid) override {
    return Result(Call(basekit::Format("DeleteFactoryPreset %d", guid), "DeleteFactoryPreset"));
  }
  basekit::Result<void> SetPBTL(int channel, int mode) override {
    return Result(Call(basekit::Format("SetPBTL %d %d", channel, mode), "SetPBTL"));
  }

  // NetworkPort
  basekit::Result<void> SetTechnology(const std::string& name, bool on) override {
    // %v writes the bool as a word, so the recorded text is "SetTechnology wifi false".
    return Result(Call(basekit::Format("SetTechnology %s %v", name, on), "SetTechnology"));
  }
  basekit::Result<void> APPower(bool on, const APInfo& info) override {
    return Result(Call(basekit::Format("APPower %v %s", on, info.Name), "APPower"));
  }
  basekit::Result<void> EnableEthernetDHCP() override { return Result(Call("EnableEthernetDHCP")); }

  // BluetoothPort
  basekit::Result<void> SetAlias(const std::string& a) override { return Result(Call("SetAlias " + a, "SetAlias")); }
  Defaulted<std::string> GetAlias() override {
    // A scripted failure takes precedence over the "no alias" error that an empty alias gives.
    if (auto e = Call("GetAlias"); e || alias.empty()) return {"", e ? e : basekit::Error("no alias")};
    return {alias, std::nullopt};
  }
  basekit::Result<void> SetPowerOnBoot(bool on) override {
    return Result(Call(basekit::Format("SetPowerOnBoot %v", on), "SetPowerOnBoot"));
  }
  basekit::Result<void> SetDiscoverableOnBoot(bool on) override {
    return Result(Call(basekit::Format("SetDiscoverableOnBoot %v", on), "SetDiscoverableOnBoot"));
  }
  basekit::Result<void> SetAlwaysDiscoverable(bool on) override {
    return Result(Call(basekit::Format("SetAlwaysDiscoverable %v", on), "SetAlwaysDiscoverable"));
  }
  basekit::Result<void> SetSecurePairing(bool on) override {
    return Result(Call(basekit::Format("SetSecurePairing %v", on), "SetSecurePairing"));
  }
  // Records the method name alone, without the password.
  basekit::Result<void> SetPassword(const std::string&) override { return Result(Call("SetPassword")); }

  // PlayerPort
  basekit::Result<void> SetMode(const std::string& mode) override { return Result(Call("SetMode " + mode, "SetMode")); }
  basekit::Result<void> SetAutostart(bool on) override {
    return Result(Call(basekit::Format("SetAutostart %v", on), "SetAutostart"));
  }
  basekit::Result<void> SetVolume(int volume) override {
    return Result(Call(basekit::Format("SetVolume %d", volume), "SetVolume"));
  }

  // LabelsPort
  basekit::Result<void> WriteLabel(const std::string& matrix, const std::string& direction, int channel,
                                   const std::string& name) override {
    return Result(Call(basekit::Format("WriteLabel %s %s %d %s", matrix, direction, channel, name), "WriteLabel"));
  }

  // EventsPort
  void PresetEvent(std::string_view path, std::string_view value, Priority priority) override {
    // Notifications go to their own list and not into Calls, and they can't be made to fail. The
    // views are copied into strings because their text need not outlive the call.
    std::lock_guard lock(mutex_);
    events.push_back({std::string(path), std::string(value), priority});
  }
  void NotifyLoadingProgress(int jobs, int completed, std::string_view current) override {
    std::lock_guard lock(mutex_);
    progress.push_back({jobs, completed, std::string(current)});
  }

 private:
  // Records the call; the error when `method` (the call itself by default) is set to fail.
  std::optional<basekit::Error> Call(const std::string& call, const std::string& method = "") {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so refused calls appear in the list as well.
    calls_.push_back(call);
    const std::string name = method.empty() ? call : method;
    // Matches the method name or the full call, but the message uses the method name in both
    // cases: failing "SetPBTL 2 0" gives "SetPBTL failed".
    if (failing_.contains(name) || failing_.contains(call)) return basekit::Error(name + " failed");
    return std::nullopt;
  }
  static basekit::Result<void> Result(std::optional<basekit::Error> e) {
    if (e) return std::unexpected(*e);
    return {};
  }

  // Mutable so that the const Calls can lock it. It guards the recorded lists while operations run
  // on several threads; tests read the public ones directly once those threads are done.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::set<std::string> failing_;
};

// The store over a temporary folder: presets in memory with the files that hold them.
class FolderStore : public StorePort {
 public:
  FolderStore(fs::path root, basekit::Logger& log)
      : root_(std::move(root)),
        log_(log),
        sections_((root_ / "conf").string(), &log),
        defaults_(sections_, "5820463917", log) {
    // Created here so that section files and presets can be written as soon as the store exists.
    fs::create_directories(root_ / "conf");
    fs::create_directories(root_ / "presets");
    fs::create_directories(root_ / "data");
  }

  std::string PresetFolder() const override { return (root_ / "presets").string(); }
  std::string BackupFolder() const override { return (root_ / "data").string(); }
  const confsections::SectionFolder& Sections() const override { return sections_; }
  const presetdoc::PresetDefaults& Defaults() const override { return defaults_; }
  int MaxPresets() const override { return max_presets; }
  // A range test only: with ten slots 9 is valid and 10 is not, whether or not a preset is stored
  // there.
  bool IsGUIDValid(int guid) const override { return guid >= 0 && guid < max_presets; }
  // Compares with every stored preset, including the one in the slot about to be written, so a
  // preset's own name counts as used.
  bool IsNameUnique(const std::string& name) const override {
    return std::ranges::none_of(presets_, [&](const auto& entry) { return entry.second.preset.Header.Name == name; });
  }
  basekit::Result<int> GetNewGUID() const override {
    // Walks up from 0 and returns the first gap. Presets outside the range, such as -2 or 1500,
    // take up no slot.
    for (int guid = 0; guid < max_presets; ++guid)
      if (!presets_.contains(guid)) return guid;
    return basekit::Fail(basekit::Format("maximum number of device presets reached (%d)", max_presets));
  }
  basekit::Result<void> StorePreset(const presetdoc::DevicePreset& preset, int guid) override {
    // The name is checked before anything is written, so a refusal leaves the slot's file as it
    // was.
    if (!IsNameUnique(preset.Header.Name))
      return basekit::Fail(basekit::Format(
          "cannot save preset with name %s because another preset exists with the same name", preset.Header.Name));
    // Writes the file only. The map changes through Put, which is a separate step for the caller.
    return presetdoc::SavePresetToFileSystem(preset, PresetFolder() + "/" + std::to_string(guid) + ".json", log_);
  }
  std::string LastAppliedPreset() const override { return last_applied; }
  basekit::Result<void> SetLastAppliedPreset(std::string name) override {
    last_applied = std::move(name);
    ++settings_writes;
    return {};
  }
  std::vector<int> Guids() const override {
    std::vector<int> guids;
    // The map is ordered by key, so the GUIDs come out ascending, negative ones first.
    for (const auto& [guid, entry] : presets_) guids.push_back(guid);
    return guids;
  }
  std::optional<presetdoc::DevicePreset> Get(int guid) const override {
    // Hands out a copy: changing it has no effect on the store until it is passed to Put.
    if (auto it = presets_.find(guid); it != presets_.end()) return it->second.preset;
    return std::nullopt;
  }
  void Put(int guid, presetdoc::DevicePreset preset, std::string file) override {
    // Replaces the whole file list with this one file. A caller that wants to remove the earlier
    // files has to ask FilesOf before calling Put.
    presets_[guid] = {std::move(preset), {std::move(file)}};
  }
  // Forgets the preset in memory and leaves its files on disk; an absent GUID is no error.
  void Erase(int guid) override { presets_.erase(guid); }
  std::vector<std::string> FilesOf(int guid) const override {
    if (auto it = presets_.find(guid); it != presets_.end()) return it->second.files;
    return {};
  }
  basekit::Result<presetdoc::DevicePresetHeader> NewPresetHeader(const std::string& name,
                                                                const std::string& type) override {
    if (header_error) return basekit::Fail(*header_error);
    return presetdoc::DevicePresetHeader{.Version = 2, .Name = name, .Model = model, .Scheme = "sim.dsp",
                                         .BlockDataSize = 0, .Creator = "SERPIO", .Type = type};
  }
  bool CanApplyThisPreset(const presetdoc::DevicePreset& preset) override {
    // One match is enough, so model 7 with "sim.dsp" passes while model 7 with "other.dsp" does
    // not.
    return preset.Header.Model == model || preset.Header.Scheme == "sim.dsp";
  }

  // Writes the preset to `file` (relative to the preset folder) and keeps it as loaded from there.
  void Load(int guid, const presetdoc::DevicePreset& preset, const std::string& file, basekit::Logger& log) {
    // Skips the range and name checks, which lets tests plant presets such as 12 of 10 or -2. The
    // parent folder is created first so that "sub/9.json" works.
    const fs::path path = root_ / "presets" / file;
    fs::create_directories(path.parent_path());
    // ASSERT leaves this helper only, not the calling test; the map then stays without the entry.
    ASSERT_TRUE(presetdoc::SavePresetToFileSystem(preset, path.string(), log));
    presets_[guid].preset = preset;
    // Appends, so loading the same GUID twice keeps the last preset but remembers both files.
    presets_[guid].files.push_back(path.string());
  }

  int max_presets = 1000;
  int model = 42;
  std::string last_applied;
  int settings_writes = 0;
  // When set, NewPresetHeader fails with this text.
  std::optional<std::string> header_error;

 private:
  struct Entry {
    presetdoc::DevicePreset preset;
    std::vector<std::string> files;
  };
  // Members are initialised in this order: sections_ needs root_ and log_, and defaults_ needs
  // sections_. Moving one up would have it built from something not yet constructed.
  fs::path root_;
  basekit::Logger& log_;
  confsections::SectionFolder sections_;
  presetdoc::PresetDefaults defaults_;
  std::map<int, Entry> presets_;
};

// A preset named `name` with the sections INPUT, OUTPUT, MATRIX, INPATCH and FACTORY.
inline presetdoc::DevicePreset MakePreset(const std::string& name, const std::string& type = "") {
  presetdoc::DevicePreset preset;
  // Model and scheme equal the store's own defaults, so CanApplyThisPreset accepts the preset
  // unless a test changes both.
  preset.Header = {.Version = 2, .Name = name, .Model = 42, .Scheme = "sim.dsp", .BlockDataSize = 0,
                   .Creator = "SERPIO", .Type = type};
  preset.AudioSettings = presetdoc::AudioSettingsMap{
      {"INPUT", {{"CHL001", {{"VOLUME01", {{"GAIN", -3.0}}}}}}},
      {"OUTPUT", {{"CHL001", {{"VOLUME01", {{"GAIN", -6.0}}}}}}},
      {"MATRIX", {{"m", 1}}},
      {"INPATCH", {{"p", 2}}},
      {"FACTORY", {{"f", 0}}},
  };
  preset.Groups = confsections::GroupsSection{};
  preset.OutputConfiguration = confsections::OutputConfigurationSection{};
  preset.Player = {.RadioMode = false, .AutoStartOnBoot = true, .Mode = "USB", .Volume = 30, .DemoMode = false};
  return preset;
}

// The operations over recording peers and a folder store, with the log lines kept.
class OperationsFixture : public ::testing::Test {
 protected:
  OperationsFixture()
      : root_(folder_.Root()),
        log_(basekit::LogStyle::kLeveled,
             [this](std::string_view line) {
               // Operations may log from several threads at once, and the vector can't take
               // parallel appends.
               std::lock_guard lock(lines_mutex_);
               lines_.emplace_back(line);
             }),
        store_(root_, log_),
        peer_set_(peers_.peers()),
        operations_(peer_set_, store_, log_) {
    // Lets debug lines through, so Logged can find them too.
    log_.SetLevel(basekit::LogLevel::kDebug);
  }

  // True when some log line holds `text`.
  bool Logged(std::string_view text) const {
    // Looks for a substring, so a test can give just the stable start of a message.
    std::lock_guard lock(lines_mutex_);
    return std::ranges::any_of(lines_, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  std::string Conf(std::string_view file) const { return (root_ / "conf" / file).string(); }
  // The ASSERT ends this helper, not the constructor that calls it, so a failed write is reported
  // while the setup goes on.
  void WriteConf(std::string_view file, std::string_view text) const { ASSERT_TRUE(basekit::Write(Conf(file), text)); }
  std::string PresetFile(std::string_view file) const { return (root_ / "presets" / file).string(); }

  // Declaration order is construction order. The line buffer and its mutex come before the logger
  // that writes to them, and the peers and store come before the operations that use them;
  // destruction runs in reverse, so nothing is used after it is gone.
  progtest::TempFolder folder_{"presetvault-ops"};
  fs::path root_;
  mutable std::mutex lines_mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_;
  RecordingPeers peers_;
  FolderStore store_;
  Peers peer_set_;
  Operations operations_;
};

}  // namespace presetvault::testing
