#include "reports/state_report.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "basekit/logger.h"
#include "config/settings.h"
#include "jsontext/writer.h"
#include "sections/readers.h"
#include "shadow/compare.h"

namespace cloudlink {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
List<T> Obtained(const basekit::Result<std::vector<T>>& list) {
  if (!list) return std::nullopt;
  return *list;
}

// Removes `key` from the object at `path` under `root`, when both are there.
void Erase(Json& root, std::initializer_list<const char*> path, const char* key) {
  Json* at = &root;
  for (const char* step : path) {
    if (!at->is_object() || !at->contains(step)) return;
    at = &(*at)[step];
  }
  if (at->is_object()) at->erase(key);
}

// Removes `key` of `object` when it is left with no key or is not an object.
void EraseWhenEmpty(Json& object, const char* key) {
  if (!object.contains(key)) return;
  const Json& value = object[key];
  if (!value.is_object() || value.empty()) object.erase(key);
}

bool RoutingUnchanged(const StateSectionRouting& now, const StateSectionRouting& before, std::int64_t out_channels) {
  if (now.retval != kRetvalApplied) return false;
  const auto& a = Items(now.value);
  const auto& b = Items(before.value);
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(out_channels, 0));
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t row = 0; row < n; ++row) {
    if (a[row].size() < n || b[row].size() < n) return false;
    for (std::size_t column = 0; column < n; ++column) {
      if (a[row][column] != b[row][column]) return false;
    }
  }
  return true;
}

bool OutputConfigurationUnchanged(const WritableOutputConfiguration& now, const WritableOutputConfiguration& before) {
  const auto& a = Items(now.value);
  const auto& b = Items(before.value);
  if (now.retval != kRetvalApplied || a.size() > b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool VolumesUnchanged(const List<WritableVolumeSection>& now, const List<WritableVolumeSection>& before) {
  for (const auto& section : Items(now)) {
    const int index = GetVolumeSectionIndex(before, section.value.name);
    if (index < 0 || section.retval != kRetvalApplied) return false;
    if (!VolumeArrayEquals(section.value, Items(before)[static_cast<std::size_t>(index)].value)) return false;
  }
  return true;
}

template <class T>
bool WritableUnchanged(const T& now, const T& before) {
  return now.value == before.value && now.retval == kRetvalApplied;
}

// The diff table: each path removed when its condition holds between the two reports.
void RemoveUnchanged(Json& r, const DeviceData& a, const DeviceData& b, std::int64_t out_channels) {
  auto remove_if = [&r](bool unchanged, std::initializer_list<const char*> path, const char* key) {
    if (unchanged) Erase(r, path, key);
  };
  remove_if(a.amplifier.serial == b.amplifier.serial, {"amplifier"}, "serial");
  remove_if(a.amplifier.hostname == b.amplifier.hostname, {"amplifier"}, "hostname");
  remove_if(a.amplifier.model == b.amplifier.model, {"amplifier"}, "model");
  remove_if(WritableUnchanged(a.amplifier.standby, b.amplifier.standby), {"amplifier"}, "standby");
  remove_if(SignalArrayEquals(a.amplifier.signal, b.amplifier.signal), {"amplifier"}, "signal");
  remove_if(a.bluetooth.alias == b.bluetooth.alias, {"bluetooth"}, "alias");
  remove_if(a.bluetooth.power == b.bluetooth.power, {"bluetooth"}, "power");
  remove_if(a.devicePreset.lastApplied == b.devicePreset.lastApplied, {"devicePreset"}, "lastApplied");
  remove_if(StringArrayUnorderedEquals(a.devicePreset.presets.value, b.devicePreset.presets.value), {"devicePreset"},
            "presets");
  remove_if(a.dsp.onboardVersion == b.dsp.onboardVersion, {"dsp"}, "onboardVersion");
  remove_if(a.dsp.programmingDate == b.dsp.programmingDate, {"dsp"}, "programmingDate");
  remove_if(a.ethernet.ip == b.ethernet.ip, {"ethernet"}, "ip");
  remove_if(a.ethernet.mac == b.ethernet.mac, {"ethernet"}, "mac");
  remove_if(a.ethernet.netmask == b.ethernet.netmask, {"ethernet"}, "netmask");
  remove_if(a.ethernet.method == b.ethernet.method, {"ethernet"}, "method");
  remove_if(a.micro.onboardVersion == b.micro.onboardVersion, {"micro"}, "onboardVersion");
  remove_if(a.micro.programmingDate == b.micro.programmingDate, {"micro"}, "programmingDate");
  remove_if(WritableUnchanged(a.client.reportInterval, b.client.reportInterval), {"client"}, "reportInterval");
  remove_if(a.client.heartbeatInterval == b.client.heartbeatInterval, {"client"}, "heartbeatInterval");
  remove_if(a.client.reportIntervalMin == b.client.reportIntervalMin, {"client"}, "reportIntervalMin");
  remove_if(a.client.reportIntervalMax == b.client.reportIntervalMax, {"client"}, "reportIntervalMax");
  remove_if(OutputConfigurationUnchanged(a.outputConfiguration.applied, b.outputConfiguration.applied),
            {"outputConfiguration"}, "applied");
  remove_if(Items(a.outputConfiguration.presets).size() == Items(b.outputConfiguration.presets).size(),
            {"outputConfiguration"}, "presets");
  const StatePlayer& pa = a.player.status;
  const StatePlayer& pb = b.player.status;
  remove_if(WritableUnchanged(pa.mode, pb.mode), {"player", "status"}, "mode");
  remove_if(WritableUnchanged(pa.state, pb.state), {"player", "status"}, "state");
  remove_if(pa.current == pb.current, {"player", "status"}, "current");
  remove_if(pa.currentLength == pb.currentLength, {"player", "status"}, "currentLength");
  remove_if(pa.playlist == pb.playlist, {"player", "status"}, "playlist");
  remove_if(WritableUnchanged(pa.volume, pb.volume), {"player", "status"}, "volume");
  remove_if(WritableUnchanged(pa.seek, pb.seek), {"player", "status"}, "seek");
  if (r.contains("player") && r["player"].is_object()) EraseWhenEmpty(r["player"], "status");
  remove_if(WritableUnchanged(a.security.lock, b.security.lock), {"security"}, "lock");
  remove_if(a.wifi.ip == b.wifi.ip, {"wifi"}, "ip");
  remove_if(a.wifi.mac == b.wifi.mac, {"wifi"}, "mac");
  remove_if(a.wifi.netmask == b.wifi.netmask, {"wifi"}, "netmask");
  remove_if(a.wifi.power == b.wifi.power, {"wifi"}, "power");
  remove_if(a.wifi.mode == b.wifi.mode, {"wifi"}, "mode");
  remove_if(a.wifi.apName == b.wifi.apName, {"wifi"}, "apName");
  remove_if(a.os.version == b.os.version, {"os"}, "version");
  remove_if(a.os.available == b.os.available, {"os"}, "available");
  remove_if(a.os.availableDownloaded == b.os.availableDownloaded, {"os"}, "availableDownloaded");
  remove_if(a.general.temperatureThreshold == b.general.temperatureThreshold, {"general"}, "temperatureThreshold");
  remove_if(BoolArrayEquals(a.general.protections, b.general.protections), {"general"}, "protections");
  remove_if(TemperatureArrayEquals(a.general.temperatures, b.general.temperatures, 5), {"general"}, "temperatures");
  remove_if(WritableUnchanged(a.general.led, b.general.led), {"general"}, "led");
  remove_if(RoutingUnchanged(a.routing, b.routing, out_channels), {}, "routing");
  remove_if(a.volumeSpecs.min == b.volumeSpecs.min, {"volumeSpecs"}, "min");
  remove_if(a.volumeSpecs.max == b.volumeSpecs.max, {"volumeSpecs"}, "max");
  remove_if(a.volumeSpecs.step == b.volumeSpecs.step, {"volumeSpecs"}, "step");
  EraseWhenEmpty(r, "volumeSpecs");
  remove_if(VolumesUnchanged(a.volumes, b.volumes), {}, "volumes");
  for (const char* section : {"amplifier", "bluetooth", "devicePreset", "dsp", "ethernet", "micro", "client",
                              "outputConfiguration", "player", "security", "wifi", "os", "general"}) {
    EraseWhenEmpty(r, section);
  }
}

}  // namespace

std::int64_t Retval(const ReportErrors& errors, const std::string& key) {
  auto found = errors.find(key);
  return found != errors.end() && found->second.has_value() ? kRetvalFailed : kRetvalApplied;
}

basekit::Result<std::string> ReportText(const DeviceData& now, const DeviceData* previous, std::int64_t out_channels,
                                        const std::vector<Command>& commands, basekit::Logger& log) {
  State state;
  state.reported = now;
  auto encoded = Marshal(state, log);
  if (!encoded) return encoded;
  Json document = Json::object();
  document["state"] = Json::parse(*encoded);
  Json& body = document["state"];
  body.erase("desired");
  Json& reported = body["reported"];
  reported.erase("commands");
  if (previous) RemoveUnchanged(reported, now, *previous, out_channels);
  for (const Command& command : commands) reported["commands"][command.Name] = Json::parse(Marshal(command.Content));
  return jsontext::Marshal(document, {.keys = jsontext::Keys::kInsertion});
}

bool ReportHasContent(const std::string& text) {
  const Json document = Json::parse(text, nullptr, false);
  if (!document.is_object() || !document.contains("state")) return false;
  const Json& state = document["state"];
  return state.is_object() && state.contains("reported") && state["reported"].is_object() && !state["reported"].empty();
}

StateReports::StateReports(SectionReaders& readers, SettingsHandler& settings, CloudServices& services,
                           std::string serial, std::function<void(const std::string&)> publish, basekit::Logger& log,
                           basekit::Clock& clock)
    : readers_(readers),
      settings_(settings),
      services_(services),
      serial_(std::move(serial)),
      publish_(std::move(publish)),
      log_(log),
      clock_(clock),
      last_sent_(clock.Now()) {}

DeviceData StateReports::Gather(const ReportErrors& errors) {
  auto section = [this]<class T>(basekit::Result<T> read, const char* line) {
    if (!read) {
      log_.Error(line, read.error());
      return T{};
    }
    return *read;
  };
  const auto amplifier = section(readers_.GetAmplifierConfiguration(), "Cannot get amplifier configuration : %+v");
  const auto micro = section(readers_.GetMicroConfiguration(), "Cannot get micro configuration : %+v");
  const auto dsp = section(readers_.GetDSPConfiguration(), "Cannot get DSP configuration : %+v");
  const auto bluetooth = section(readers_.GetBluetoothConfiguration(), "Cannot get bluetooth configuration : %+v");
  const auto security = section(readers_.GetSecurityConfiguration(), "Cannot get security configuration : %+v");

  DeviceData d;
  BoardhalClient* hal = services_.boardhal.get();
  d.amplifier.serial = serial_;
  d.amplifier.hostname = amplifier.Hostname;
  d.amplifier.model = amplifier.Model;
  d.amplifier.standby = {!(hal ? hal->GetPower().value_or(false) : false), Retval(errors, "amplifier.standby")};
  if (hal) d.amplifier.signal = hal->GetSignal();
  d.bluetooth.alias = bluetooth.Alias;
  if (services_.btwarden) d.bluetooth.power = services_.btwarden->GetAdapterStatus().value_or(BluetoothAdapter{}).Powered;
  d.devicePreset.lastApplied = readers_.GetDevicePresetConfiguration().value_or(confsections::DevicePresetServiceStruct{}).LastAppliedPreset;
  d.devicePreset.presets.value = services_.device_preset
                                     ? services_.device_preset->ListPresets().value_or(std::vector<std::string>{})
                                     : std::vector<std::string>{};
  d.devicePreset.presets.retval = Retval(errors, "devicePreset.presets");
  d.dsp = {dsp.OnboardVersion, dsp.ProgrammingDate};
  if (services_.network) {
    const NetworkInfo ethernet = services_.network->GetEthernetInfo().value_or(NetworkInfo{});
    d.ethernet = {ethernet.MAC, ethernet.Ip, ethernet.Netmask, ethernet.Method};
  }
  d.micro = {micro.OnboardVersion, micro.ProgrammingDate};
  d.client = {{settings_.GetReportInterval(), Retval(errors, "client.reportInterval")}, 10, 3600,
              settings_.GetHeartbeatInterval()};
  if (hal) {
    d.outputConfiguration.applied = {Obtained(hal->GetOutputConfiguration()),
                                     Retval(errors, "outputConfiguration.applied")};
    d.outputConfiguration.presets = Obtained(hal->GetFactoryPresets());
  } else {
    d.outputConfiguration.applied.retval = Retval(errors, "outputConfiguration.applied");
  }
  StatePlayer& player = d.player.status;
  player.mode.retval = Retval(errors, "player.status.mode");
  player.state.retval = Retval(errors, "player.status.state");
  player.volume.retval = Retval(errors, "player.status.volume");
  player.seek.retval = Retval(errors, "player.status.seek");
  if (TuneplayClient* tuneplay = services_.tuneplay.get()) {
    player.mode.value = tuneplay->GetPlayerMode().value_or("");
    const PlayerTrack track = tuneplay->GetCurrentTrack().value_or(PlayerTrack{});
    player.current = track.Title;
    player.currentLength = track.Duration;
    player.state.value = tuneplay->GetPlayerState().value_or("");
    player.playlist = tuneplay->GetPlaylistInfo().value_or(0);
    const PlayerStatus status = tuneplay->GetPlayerStatus().value_or(PlayerStatus{});
    player.volume.value = status.Volume;
    player.seek.value = status.Seek;
  }
  d.security.lock = {security.SoftLock, Retval(errors, "security.lock")};
  if (services_.network) {
    const NetworkInfo wifi = services_.network->GetWifiInfo().value_or(NetworkInfo{});
    const WifiState state = services_.network->GetWifiState().value_or(WifiState{});
    d.wifi = {state.Power, state.Mode, wifi.MAC, wifi.Ip, wifi.Netmask, state.APName};
  }
  if (UpkeeperClient* upkeeper = services_.upkeeper.get()) {
    d.os = {upkeeper->GetVersion().value_or(""), upkeeper->GetAvailableVersion().value_or(""),
            upkeeper->IsDeployDownloaded().value_or(false)};
  }
  d.general.led.retval = Retval(errors, "general.led");
  d.routing.retval = Retval(errors, "routing");
  if (hal) {
    d.general.temperatureThreshold = hal->GetTemperatureThreshold().value_or(0);
    d.general.temperatures = hal->GetChannelTemperatures().value;
    d.general.protections = hal->GetChannelProtections().value;
    d.general.led.value = hal->GetLedStatus().value_or(false);
    d.routing.value = hal->GetRouting().value;
    const VolumeSpecs specs = hal->GetVolumeSpecs();
    d.volumeSpecs = {specs.Min, specs.Max, specs.Step};
    std::vector<WritableVolumeSection> volumes;
    for (const std::string& name : specs.Sections) {
      VolumeSection volume{.name = name, .channels = hal->GetVolumes(name), .labels = {}};
      if (services_.labelsmith) volume.labels = services_.labelsmith->GetVolumeSectionLabels(name);
      volumes.push_back({std::move(volume), Retval(errors, "volumes." + name)});
    }
    d.volumes = std::move(volumes);
  }
  return d;
}

std::optional<std::vector<StateOutputConfiguration>> StateReports::PreviousOutputConfiguration() {
  std::lock_guard lock(mutex_);
  if (!previous_) return std::nullopt;
  return Items(previous_->outputConfiguration.applied.value);
}

void StateReports::SendStateReport(bool diff, const ReportErrors& errors) {
  DeviceData now = Gather(errors);
  const std::int64_t out_channels = readers_.GetAmplifierConfiguration().value_or(confsections::AmplifierStruct{}).OutChanels;
  std::lock_guard lock(mutex_);
  const std::vector<Command> commands = commands_ ? commands_->InProgress() : std::vector<Command>{};
  auto text = ReportText(now, diff && previous_ ? &*previous_ : nullptr, out_channels, commands, log_);
  previous_ = std::move(now);
  if (!text) return;
  if (!ReportHasContent(*text) && clock_.Now() - last_sent_ <= kForcedReport) {
    log_.Debug("Report is not changed %s, message not sent", *text);
    return;
  }
  last_sent_ = clock_.Now();
  publish_(*text);
}

}  // namespace cloudlink
