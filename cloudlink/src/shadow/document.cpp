/*
 * Turns the shadow document's records into JSON text and back. One Fields overload per record
 * pairs keys with members, and the same list drives both directions, so what is written and what
 * is read cannot drift apart. EncodeFields and DecodeFields walk that list for the Encode and
 * Decode pairs, which nested records reach in turn. The output configuration is coded by hand
 * because its presets travel as positional rows rather than objects. The Marshal functions and
 * FromJSON are the entry points on whole texts, and apart from the CommandContent one they log a
 * failure as well as returning it.
 */
#include "shadow/document.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace cloudlink {

namespace {

// Each record's members under their keys, in order; Encode and Decode both walk them.
#define CLOUDLINK_FIELDS(Type)                            \
  template <class R, class F>                             \
    requires std::is_same_v<std::remove_const_t<R>, Type> \
  void Fields(R& r, F&& f)

// The writable pairs, and the routing matrix that has their shape.
template <class T>
constexpr bool kIsWritable =
    std::is_same_v<T, WritableBool> || std::is_same_v<T, WritableInt> || std::is_same_v<T, WritableString> ||
    std::is_same_v<T, WritableStringArray> || std::is_same_v<T, WritableOutputConfiguration> ||
    std::is_same_v<T, WritableVolumeSection> || std::is_same_v<T, StateSectionRouting>;

// The constraint strips const before it compares types, so one overload serves both the const
// record being encoded and the mutable one being decoded. Without it every Fields template would
// accept every record and the calls would be ambiguous.
template <class R, class F>
  requires kIsWritable<std::remove_const_t<R>>
void Fields(R& r, F&& f) {
  f("value", r.value);
  f("retval", r.retval);
}

CLOUDLINK_FIELDS(StateOutputConfiguration) {
  f("speaker", r.speaker);
  f("speakerGUID", r.speakerGUID);
  f("speakerQuantity", r.speakerQuantity);
  f("match", r.match);
  f("matchGUID", r.matchGUID);
  f("matchQuantity", r.matchQuantity);
}
CLOUDLINK_FIELDS(VolumeSection) {
  f("name", r.name);
  f("channels", r.channels);
  f("labels", r.labels);
}
CLOUDLINK_FIELDS(StateSectionAmplifier) {
  f("serial", r.serial);
  f("hostname", r.hostname);
  f("model", r.model);
  f("standby", r.standby);
  f("signal", r.signal);
}
CLOUDLINK_FIELDS(StateSectionBluetooth) {
  f("alias", r.alias);
  f("power", r.power);
}
CLOUDLINK_FIELDS(StateSectionDevicePreset) {
  f("lastApplied", r.lastApplied);
  f("presets", r.presets);
}
// Serves both the dsp and the micro section, since their type names are aliases of this one
// record; a separate list for either would redefine this overload.
CLOUDLINK_FIELDS(StateSectionFirmware) {
  f("onboardVersion", r.onboardVersion);
  f("programmingDate", r.programmingDate);
}
CLOUDLINK_FIELDS(StateSectionEthernet) {
  f("mac", r.mac);
  f("ip", r.ip);
  f("netmask", r.netmask);
  f("method", r.method);
}
CLOUDLINK_FIELDS(StateSectionClient) {
  f("reportInterval", r.reportInterval);
  f("reportIntervalMin", r.reportIntervalMin);
  f("reportIntervalMax", r.reportIntervalMax);
  f("heartbeatInterval", r.heartbeatInterval);
}
CLOUDLINK_FIELDS(StatePlayer) {
  f("mode", r.mode);
  f("current", r.current);
  f("currentLength", r.currentLength);
  f("state", r.state);
  f("playlist", r.playlist);
  f("volume", r.volume);
  f("seek", r.seek);
}
CLOUDLINK_FIELDS(StateSectionPlayer) { f("status", r.status); }
CLOUDLINK_FIELDS(StateSectionSecurity) { f("lock", r.lock); }
CLOUDLINK_FIELDS(StateSectionWifi) {
  f("power", r.power);
  f("mode", r.mode);
  f("mac", r.mac);
  f("ip", r.ip);
  f("netmask", r.netmask);
  f("apName", r.apName);
}
CLOUDLINK_FIELDS(StateSectionOS) {
  f("version", r.version);
  f("available", r.available);
  f("availableDownloaded", r.availableDownloaded);
}
CLOUDLINK_FIELDS(StateSectionGeneral) {
  f("temperatureThreshold", r.temperatureThreshold);
  f("temperatures", r.temperatures);
  f("protections", r.protections);
  f("led", r.led);
}
CLOUDLINK_FIELDS(StateSectionVolumeSpecs) {
  f("min", r.min);
  f("max", r.max);
  f("step", r.step);
}
// The order of these lines is the order of the sections in the text. A section added to DeviceData
// but not listed here would compile, yet be neither written nor read.
CLOUDLINK_FIELDS(DeviceData) {
  f("amplifier", r.amplifier);
  f("bluetooth", r.bluetooth);
  f("devicePreset", r.devicePreset);
  f("dsp", r.dsp);
  f("ethernet", r.ethernet);
  f("micro", r.micro);
  f("client", r.client);
  f("outputConfiguration", r.outputConfiguration);
  f("player", r.player);
  f("security", r.security);
  f("wifi", r.wifi);
  f("os", r.os);
  f("general", r.general);
  f("routing", r.routing);
  f("volumeSpecs", r.volumeSpecs);
  f("volumes", r.volumes);
}
CLOUDLINK_FIELDS(CommandContent) {
  f("parms", r.parms);
  f("retval", r.retval);
}
CLOUDLINK_FIELDS(State) {
  f("desired", r.desired);
  f("reported", r.reported);
}
#undef CLOUDLINK_FIELDS

// The lambda takes each member as a generic reference, so the member's type selects how it is
// written; nested records go through their own Encode.
template <class T>
void EncodeFields(jsontext::Writer& out, const T& record) {
  out.BeginObject();
  Fields(record, [&out](std::string_view key, const auto& member) { out.Field(key, member); });
  out.EndObject();
}

// Every listed key is tried before Finish gives the outcome, so one bad member does not stop those
// after it from being read.
template <class T>
basekit::Result<void> DecodeFields(const nlohmann::json& object, T& record) {
  jsontext::ObjectReader in(object);
  Fields(record, [&in](std::string_view key, auto& member) { in.Read(key, member); });
  return in.Finish();
}

// A factory preset travels as the list [guid, name, impedance, maxQuantity].
void EncodePresetRow(jsontext::Writer& out, const StateFactoryPreset& preset) {
  // Position alone gives each number its meaning, and the order differs from that of the struct's
  // members: guid 7, name "A", impedance 8 and maxQuantity 2 give [7,"A",8,2]. DecodePresetRow
  // must use the same positions.
  out.BeginArray();
  out.Int(preset.guid);
  out.String(preset.name);
  out.Int(preset.impedance);
  out.Int(preset.maxQuantity);
  out.EndArray();
}

// Reads a row by position. A row that is not an array is an error and leaves the preset untouched;
// elements after the fourth are ignored.
basekit::Result<void> DecodePresetRow(const nlohmann::json& row, StateFactoryPreset& preset) {
  if (!row.is_array()) return std::unexpected(jsontext::detail::TypeError(row, "presets", "array"));
  basekit::Result<void> result;
  // Stands in a JSON null for a position the row does not have: for [7,"A"], at(2) and at(3) both
  // give `absent`. It is static because the lambda returns a reference, which must outlive the
  // call.
  const auto at = [&row](std::size_t i) -> const nlohmann::json& {
    static const nlohmann::json absent;
    return i < row.size() ? row[i] : absent;
  };
  // There is no early return between the four reads, so a wrong guid still lets the name and the
  // rest be decoded.
  jsontext::detail::Keep(result, jsontext::DecodeInto(at(0), preset.guid, "presets"));
  jsontext::detail::Keep(result, jsontext::DecodeInto(at(1), preset.name, "presets"));
  jsontext::detail::Keep(result, jsontext::DecodeInto(at(2), preset.impedance, "presets"));
  jsontext::detail::Keep(result, jsontext::DecodeInto(at(3), preset.maxQuantity, "presets"));
  return result;
}

// Tells three cases apart: a missing key (null pointer) leaves the list as it was, a JSON null
// makes it never obtained, and an array replaces it. Any other type is an error and also leaves
// the list alone.
basekit::Result<void> DecodePresetRows(const nlohmann::json* rows, List<StateFactoryPreset>& presets) {
  if (rows == nullptr) return {};
  if (rows->is_null()) {
    presets.reset();
    return {};
  }
  if (!rows->is_array()) return std::unexpected(jsontext::detail::TypeError(*rows, "presets", "array"));
  // Starts from fresh default rows, so nothing of the old presets shows through: with three
  // presets held and two rows arriving, the list ends with two, and a row that is not an array
  // stays a default preset. An empty array gives a list that is made but empty, not a missing one.
  presets.emplace(rows->size());
  basekit::Result<void> result;
  for (std::size_t i = 0; i < rows->size(); ++i) jsontext::detail::Keep(result, DecodePresetRow((*rows)[i], (*presets)[i]));
  return result;
}

}  // namespace

// Defines the non-template functions declared in the header for every record whose JSON is a plain
// object of its fields. StateSectionOutputConfiguration is left out because its own pair follows
// below.
#define CLOUDLINK_SHADOW_JSON(Type)                                                                     \
  void Encode(jsontext::Writer& out, const Type& value) { EncodeFields(out, value); }                   \
  basekit::Result<void> Decode(const nlohmann::json& object, Type& value) { return DecodeFields(object, value); }
CLOUDLINK_SHADOW_JSON(WritableBool)
CLOUDLINK_SHADOW_JSON(WritableInt)
CLOUDLINK_SHADOW_JSON(WritableString)
CLOUDLINK_SHADOW_JSON(WritableStringArray)
CLOUDLINK_SHADOW_JSON(StateOutputConfiguration)
CLOUDLINK_SHADOW_JSON(WritableOutputConfiguration)
CLOUDLINK_SHADOW_JSON(VolumeSection)
CLOUDLINK_SHADOW_JSON(WritableVolumeSection)
CLOUDLINK_SHADOW_JSON(StateSectionAmplifier)
CLOUDLINK_SHADOW_JSON(StateSectionBluetooth)
CLOUDLINK_SHADOW_JSON(StateSectionDevicePreset)
CLOUDLINK_SHADOW_JSON(StateSectionFirmware)
CLOUDLINK_SHADOW_JSON(StateSectionEthernet)
CLOUDLINK_SHADOW_JSON(StateSectionClient)
CLOUDLINK_SHADOW_JSON(StatePlayer)
CLOUDLINK_SHADOW_JSON(StateSectionPlayer)
CLOUDLINK_SHADOW_JSON(StateSectionSecurity)
CLOUDLINK_SHADOW_JSON(StateSectionWifi)
CLOUDLINK_SHADOW_JSON(StateSectionOS)
CLOUDLINK_SHADOW_JSON(StateSectionGeneral)
CLOUDLINK_SHADOW_JSON(StateSectionRouting)
CLOUDLINK_SHADOW_JSON(StateSectionVolumeSpecs)
CLOUDLINK_SHADOW_JSON(DeviceData)
CLOUDLINK_SHADOW_JSON(CommandContent)
CLOUDLINK_SHADOW_JSON(State)
#undef CLOUDLINK_SHADOW_JSON

void Encode(jsontext::Writer& out, const StateSectionOutputConfiguration& section) {
  out.BeginObject();
  out.Field("applied", section.applied);
  out.Key("presets");
  // Keeps a list that was never obtained (null) distinct from one that is empty ([]), as
  // DecodePresetRows does when reading.
  if (!section.presets) {
    out.Null();
  } else {
    out.BeginArray();
    for (const StateFactoryPreset& preset : *section.presets) EncodePresetRow(out, preset);
    out.EndArray();
  }
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, StateSectionOutputConfiguration& section) {
  // The presets are decoded even when `applied` failed, so an error in one half does not hold back
  // the other.
  basekit::Result<void> result = jsontext::Read(object, "applied", section.applied);
  jsontext::detail::Keep(result, DecodePresetRows(jsontext::FindKey(object, "presets"), section.presets));
  return result;
}

namespace {

// Shared by the two document overloads; `what` only names the record in the log line, and the
// error still goes back to the caller.
template <class T>
basekit::Result<std::string> MarshalLogged(const T& value, std::string_view what, basekit::Logger& log) {
  auto text = jsontext::Marshal(value);
  if (!text) log.Error("Cannot marshal %s into JSON : %+v", what, text.error());
  return text;
}

}  // namespace

basekit::Result<std::string> Marshal(const DeviceData& data, basekit::Logger& log) {
  return MarshalLogged(data, "DeviceData", log);
}

basekit::Result<std::string> Marshal(const State& state, basekit::Logger& log) {
  return MarshalLogged(state, "State", log);
}

// Takes no logger and returns no error, so a caller cannot tell a failure except by the text being
// a bare empty object.
std::string Marshal(const CommandContent& content) { return jsontext::Marshal(content).value_or("{}"); }

basekit::Result<std::string> MarshalGeneric(const std::map<std::string, nlohmann::json>& object, basekit::Logger& log) {
  auto text = jsontext::Marshal(object);
  if (!text) log.Error("Cannot marshal object : %+v", text.error());
  return text;
}

// Decodes in place, so after a failure `state` may hold a mix of old and new values; a caller that
// needs all or nothing has to decode into a copy.
basekit::Result<void> FromJSON(std::string_view text, State& state, basekit::Logger& log) {
  auto decoded = jsontext::Unmarshal(text, state);
  if (!decoded) log.Error("Cannot unmarshal into State : %+v", decoded.error());
  return decoded;
}

// The cast drops the fraction rather than rounding: 1.9 s after the epoch gives 1.
std::int64_t UnixTimestamp(const basekit::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count();
}

}  // namespace cloudlink
