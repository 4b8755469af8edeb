#include "desired/desired_state.h"

#include <cstdint>
#include <limits>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "commands/remote_commands.h"
#include "config/settings.h"
#include "sections/readers.h"
#include "shadow/compare.h"

namespace cloudlink {

// %+v of an output configuration entry, with the six field names.
inline basekit::Fields FormatFields(const StateOutputConfiguration& entry) {
  return {{"Speaker", entry.speaker}, {"SpeakerGUID", entry.speakerGUID},
          {"SpeakerQuantity", entry.speakerQuantity}, {"Match", entry.match},
          {"MatchGUID", entry.matchGUID}, {"MatchQuantity", entry.matchQuantity}};
}

namespace {

using Outcome = std::optional<basekit::Error>;

template <class T>
Outcome OutcomeOf(const basekit::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

basekit::Error Unavailable(const char* client) { return basekit::Error(basekit::Format("no %s client", client)); }

// Logs the failure or the success of a change and files its outcome under `key`.
template <class... Args>
void File(ReportErrors& errors, const std::string& key, const Outcome& outcome, basekit::Logger& log,
          const char* failure, const char* success, const Args&... args) {
  if (outcome) {
    log.Error(failure, args..., *outcome);
  } else {
    log.Info(success, args...);
  }
  errors[key] = outcome;
}

// The shortest period the report task can keep, and the largest the settings can hold.
constexpr std::int64_t kShortestReportInterval = 1;
constexpr std::int64_t kLongestReportInterval = std::numeric_limits<std::int32_t>::max();

}  // namespace

DesiredState::DesiredState(CloudServices& services, SectionReaders& readers, SettingsHandler& settings,
                           RemoteCommands& commands, PreviousOutputConfiguration previous, basekit::Logger& log)
    : services_(services),
      readers_(readers),
      settings_(settings),
      commands_(commands),
      previous_(std::move(previous)),
      log_(log) {}

void DesiredState::OnConnected() { commands_.RecoverPendingCommandsAfterReboot(); }

ReportErrors DesiredState::ApplyRequestedState(const std::string& text) {
  log_.Info("Start applying desired state ...");
  ReportErrors errors;
  auto desired = ParseDesired(text);
  if (!desired) {
    log_.Error("Cannot read desired state : %+v", desired.error());
    return errors;
  }
  ApplyCommands(*desired, errors);
  ApplyStandby(*desired, errors);
  ApplyPresets(*desired, errors);
  ApplyReportInterval(*desired, errors);
  ApplyOutputConfiguration(*desired, errors);
  ApplyPlayer(*desired, errors);
  ApplySwitches(*desired, errors);
  ApplyRouting(*desired, errors);
  ApplyVolumes(*desired, errors);
  return errors;
}

void DesiredState::ApplyCommands(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* commands = At(desired, {"commands"});
  if (!commands) return;
  for (CommandRequest& request : DecodeCommands(*commands)) {
    switch (request.kind) {
      case CommandRequest::Kind::kAcknowledge:
        log_.Info("Cloud acknowledged retval to command \"%s\"", request.name);
        commands_.AcknowledgeCommand(request.name);
        break;
      case CommandRequest::Kind::kSchedule:
        commands_.ScheduleCommand(request.name, std::move(request.parms));
        break;
      case CommandRequest::Kind::kUnreadable:
        log_.Error("Cannot parse parameters of command \"%s\" content", request.name);
        errors["commands." + request.name] =
            basekit::Error(basekit::Format("cannot parse parameters of command \"%s\" content", request.name));
        break;
    }
  }
}

void DesiredState::ApplyStandby(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* standby = At(desired, {"amplifier", "standby", "value"});
  if (!standby) return;
  const bool power = !ReadBool(*standby);
  const Outcome outcome = services_.boardhal ? OutcomeOf(services_.boardhal->SetPower(power)) : Unavailable("Boardhal");
  File(errors, "amplifier.standby", outcome, log_, "Cannot set power status to %+v : %+v",
       "Set power status to  %+v", power);
}

void DesiredState::ApplyPresets(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* presets = At(desired, {"devicePreset", "presets", "value"});
  if (!presets || !presets->is_array()) return;
  const std::string key = "devicePreset.presets";
  std::vector<std::string> wanted;
  for (const DesiredJson& name : *presets) wanted.push_back(ReadText(name));
  DevicePresetClient* client = services_.device_preset.get();
  auto current = client ? client->ListPresets() : basekit::Result<std::vector<std::string>>(basekit::Fail(
                                                      Unavailable("Device Preset")));
  if (!current) {
    log_.Error("Cannot obtain device presets list : %+v", current.error());
    errors[key] = current.error();
    return;
  }
  if (wanted.size() == current->size() + 1) {
    // The new name is taken to be the last one of the desired list.
    const std::string& name = wanted.back();
    File(errors, key, OutcomeOf(client->CreatePreset(name)), log_, "Cannot create device preset \"%s\" : %+v",
         "Created device preset \"%s\"", name);
  } else if (current->size() == wanted.size() + 1) {
    const int missing = StringArrayFindMissing(*current, wanted);
    if (missing < 0) {
      log_.Error("Cannot determine which device preset has to be deleted");
      errors[key] = basekit::Error("cannot determine which device preset has to be deleted");
      return;
    }
    const std::string& name = (*current)[static_cast<std::size_t>(missing)];
    File(errors, key, OutcomeOf(client->DeletePreset(name)), log_, "Cannot delete device preset \"%s\" : %+v",
         "Deleted device preset \"%s\"", name);
  }
}

// Below 1 s the report task would run without a pause, and the settings check of the next start
// would discard the whole stored file; beyond 32 bits the setting cannot hold it.
void DesiredState::ApplyReportInterval(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* interval = At(desired, {"client", "reportInterval", "value"});
  if (!interval) return;
  const std::int64_t seconds = ReadInt(*interval);
  Outcome outcome;
  if (seconds < kShortestReportInterval || seconds > kLongestReportInterval) {
    outcome = basekit::Error(basekit::Format("report interval %d out of range (allowed %d-%d)", seconds,
                                             kShortestReportInterval, kLongestReportInterval));
  } else {
    outcome = OutcomeOf(settings_.UpdateReportInterval(static_cast<std::int32_t>(seconds)));
  }
  File(errors, "client.reportInterval", outcome, log_, "Cannot set reportInterval to %d : %+v",
       "Set reportInterval to %d", seconds);
}

void DesiredState::ApplyOutputConfiguration(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* applied = At(desired, {"outputConfiguration", "applied", "value"});
  if (!applied || !applied->is_array()) return;
  const auto previous = previous_ ? previous_() : std::nullopt;
  for (std::size_t i = 0; i < applied->size(); ++i) {
    const DesiredJson& entry = (*applied)[i];
    const DesiredJson* speaker = At(entry, {"speaker"});
    const DesiredJson* quantity = At(entry, {"speakerQuantity"});
    const DesiredJson* match = At(entry, {"match"});
    if (!speaker || !quantity || !match) continue;
    const StateOutputConfiguration wanted{
        .speaker = ReadText(*speaker), .speakerQuantity = ReadInt(*quantity), .match = ReadText(*match)};
    if (previous && i < previous->size()) {
      const StateOutputConfiguration& was = (*previous)[i];
      if (was.speaker == wanted.speaker && was.speakerQuantity == wanted.speakerQuantity && was.match == wanted.match) {
        continue;
      }
    }
    const int channel = static_cast<int>(i + 1);
    const Outcome outcome =
        services_.boardhal ? OutcomeOf(services_.boardhal->WriteAndApplyOutputConfiguration(
                                 channel, wanted.speaker, wanted.speakerQuantity, wanted.match))
                           : Unavailable("Boardhal");
    File(errors, "outputConfiguration.applied", outcome, log_, "Cannot set outputConfiguration on channel %d to %+v : %+v",
         "Set outputConfiguration on channel %d to %+v", channel, wanted);
  }
}

void DesiredState::ApplyPlayer(const DesiredJson& desired, ReportErrors& errors) {
  TuneplayClient* player = services_.tuneplay.get();
  const auto outcome = [&](auto&& call) -> Outcome { return player ? OutcomeOf(call()) : Unavailable("Tuneplay"); };
  if (const DesiredJson* mode = At(desired, {"player", "status", "mode", "value"})) {
    const std::string text = ReadText(*mode);
    File(errors, "player.status.mode", outcome([&] { return player->SetMode(text); }), log_,
         "Cannot set player mode to %s : %+v", "Set player mode to %s", text);
  }
  if (const DesiredJson* state = At(desired, {"player", "status", "state", "value"})) ApplyPlayerState(ReadText(*state), errors);
  if (const DesiredJson* volume = At(desired, {"player", "status", "volume", "value"})) {
    const std::int64_t value = ReadInt(*volume);
    File(errors, "player.status.volume", outcome([&] { return player->SetVolume(value); }), log_,
         "Cannot set player volume to %d : %+v", "Set player volume to %d", value);
  }
  if (const DesiredJson* seek = At(desired, {"player", "status", "seek", "value"})) {
    const std::int64_t value = ReadInt(*seek);
    File(errors, "player.status.seek", outcome([&] { return player->SetSeek(value); }), log_,
         "Cannot set player seek to %d : %+v", "Set player seek to %d", value);
  }
}

// "play" starts a stopped player and resumes a paused one; "pause" pauses; "stop" stops, even a
// stopped player; any other text does nothing but read the state.
void DesiredState::ApplyPlayerState(const std::string& wanted, ReportErrors& errors) {
  TuneplayClient* player = services_.tuneplay.get();
  Outcome outcome = Unavailable("Tuneplay");
  if (player) {
    auto current = player->GetPlayerState();
    outcome = OutcomeOf(current);
    if (wanted == "play") {
      outcome = OutcomeOf(current.value_or("") == "stop" ? player->Play() : player->PlayPause(true));
    } else if (wanted == "pause") {
      outcome = OutcomeOf(player->PlayPause(false));
    } else if (wanted == "stop") {
      outcome = OutcomeOf(player->Stop());
    }
  }
  File(errors, "player.status.state", outcome, log_, "Cannot set player state to %s : %+v", "Set player state to %s",
       wanted);
}

void DesiredState::ApplySwitches(const DesiredJson& desired, ReportErrors& errors) {
  if (const DesiredJson* lock = At(desired, {"security", "lock", "value"})) {
    const bool locked = ReadBool(*lock);
    File(errors, "security.lock", OutcomeOf(readers_.SetSoftLock(locked)), log_, "Cannot set softLock to %+v : %+v",
         "Set softLock to %+v", locked);
  }
  if (const DesiredJson* led = At(desired, {"general", "led", "value"})) {
    const bool on = ReadBool(*led);
    const Outcome outcome = services_.boardhal ? OutcomeOf(services_.boardhal->SetLedStatus(on)) : Unavailable("Boardhal");
    File(errors, "general.led", outcome, log_, "Cannot set LED status to %+v : %+v", "Set LED status to %+v", on);
  }
}

// A cell is true where the row's channel takes that input: its mute goes off ("0").
void DesiredState::ApplyRouting(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* routing = At(desired, {"routing", "value"});
  if (!routing || !routing->is_array()) return;
  for (std::size_t r = 0; r < routing->size(); ++r) {
    const DesiredJson& row = (*routing)[r];
    if (!row.is_array()) continue;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const int out = static_cast<int>(r + 1);
      const int in = static_cast<int>(c + 1);
      const Outcome outcome =
          services_.boardhal
              ? OutcomeOf(services_.boardhal->SetDSPValue("MATRIX", basekit::Format("CHL%03d", out),
                                                          basekit::Format("MUTE0%d", in), "ON_OFF",
                                                          ReadBool(row[c]) ? "0" : "1"))
              : Unavailable("Boardhal");
      if (outcome) log_.Error("Cannot set routing for CHANNEL %d x CHANNEL %d : %+v", out, in, *outcome);
      errors["routing"] = outcome;
    }
  }
  log_.Info("Update routing");
}

void DesiredState::ApplyVolumes(const DesiredJson& desired, ReportErrors& errors) {
  const DesiredJson* volumes = At(desired, {"volumes"});
  if (!volumes || !volumes->is_array()) return;
  for (std::size_t k = 0; k < volumes->size(); ++k) {
    const DesiredJson& entry = (*volumes)[k];
    const DesiredJson* named = At(entry, {"value", "name"});
    const std::string name = named ? ReadText(*named) : "";
    const std::string key = "volumes." + name;
    const DesiredJson* channels = At(entry, {"value", "channels"});
    if (!channels) {
      const basekit::Error bad(basekit::Format("bad volume format for section %d (%s)", k + 1, name));
      log_.Error("%+v", bad);
      errors[key] = bad;
      continue;
    }
    std::vector<double> gains;
    if (channels->is_array()) {
      for (const DesiredJson& gain : *channels) gains.push_back(ReadNumber(gain));
    }
    const Outcome outcome = services_.boardhal ? OutcomeOf(services_.boardhal->SetVolumes(name, gains)) : Unavailable("Boardhal");
    File(errors, key, outcome, log_, "Cannot set volumes for section %s : %+v", "Set volumes for section %s", name);
  }
  log_.Info("All volumes set");
}

}  // namespace cloudlink
