#include "areas/player/records.h"

#include <cmath>
#include <limits>

#include "frame/marshal_proto.h"
#include "frame/values.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::player {

std::int32_t LegacyVolume(float volume) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  const double whole = std::trunc(static_cast<double>(volume));
  if (whole <= kMin) return kMin;
  if (whole >= kMax) return kMax;
  return static_cast<std::int32_t>(whole);
}

void Encode(jsontext::Writer& out, const AudioFileResponse& record) {
  out.BeginObject();
  out.Field("Path", record.Path);
  out.Field("Title", record.Title);
  out.Field("Album", record.Album);
  out.Field("Artist", record.Artist);
  out.Field("Duration", record.Duration);
  out.Field("Date", record.Date);
  out.Field("Genre", record.Genre);
  out.Field("Track", record.Track);
  out.Key("Cover");
  if (record.Cover.empty()) {
    out.Null();
  } else {
    out.String(Base64(record.Cover));
  }
  out.EndObject();
}

void Encode(jsontext::Writer& out, const AudioLibraryResponse& record) {
  out.BeginObject();
  out.Field("Location", record.Location);
  out.Field("Files", record.Files);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PlaylistResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Files", record.Files);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PlayerNotification& record) {
  out.BeginObject();
  out.Field("MessageType", record.MessageType);
  out.Field("Path", record.Path);
  out.Field("Value", record.Value);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PlayerStatusResponse& record) {
  out.BeginObject();
  out.Field("PlaylistLength", record.PlaylistLength);
  out.Field("Random", record.Random);
  out.Field("Repeat", record.Repeat);
  out.Field("Single", record.Single);
  out.Field("State", record.State);
  out.Field("Volume", record.Volume);
  out.Field("Seek", record.Seek);
  out.Field("SongPosition", record.SongPosition);
  out.Field("SongId", record.SongId);
  out.Field("NextSongPosition", record.NextSongPosition);
  out.Field("NextSongId", record.NextSongId);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PlayerSettingsResponse& record) {
  out.BeginObject();
  out.Field("Demo", record.Demo);
  out.Field("Autostart", record.Autostart);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const VolumeLatencyResponse& record) {
  out.BeginObject();
  out.Field("Latency", record.Latency);
  out.Field("Volume", record.Volume);
  out.Field("Muted", record.Muted);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const SnapcastClientResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Latency", record.Latency);
  out.Field("Volume", record.Volume);
  out.Field("Ip", record.Ip);
  out.Field("MAC", record.MAC);
  out.Field("Hostname", record.Hostname);
  out.Field("Id", record.Id);
  out.Field("Muted", record.Muted);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const SnapcastConfigurationResponse& record) {
  out.BeginObject();
  out.Field("Enabled", record.Enabled);
  out.Field("MasterHostname", record.MasterHostname);
  out.Field("Volume", record.Volume);
  out.Field("Muted", record.Muted);
  out.Field("Latency", record.Latency);
  out.Field("Clients", record.Clients);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, PlayerStatusDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Volume", record.Volume);
  in.Read("Seek", record.Seek);
  in.Read("Random", record.Random);
  in.Read("Repeat", record.Repeat);
  in.Read("Single", record.Single);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PlayerSettingsDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Demo", record.Demo);
  in.Read("Autostart", record.Autostart);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PlayerHostnameDto& record) {
  return jsontext::ObjectReader(object).Read("Hostname", record.Hostname).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PlayerSnapcastVolumeLegacyDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Hostname", record.Hostname);
  in.Read("Volume", record.Volume);
  in.Read("Muted", record.Muted);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, VolumeLatencyDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Latency", record.Latency);
  in.Read("Volume", record.Volume);
  in.Read("Muted", record.Muted);
  return in.Finish();
}

void DefinePlayerRecords(Router& router) {
  router.Define("data.StringDto", kStringSchema);
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.BooleanDto", kBooleanSchema);
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.IntegerDto", kIntegerSchema);
  router.Define("data.IntegerResponse", kIntegerSchema);
  router.Define("data.AudioFileResponse", R"({"type":"object","properties":{
    "Path":{"type":"string"},"Title":{"type":"string"},"Album":{"type":"string"},"Artist":{"type":"string"},
    "Duration":{"type":"integer"},"Date":{"type":"integer"},"Genre":{"type":"string"},"Track":{"type":"integer"},
    "Cover":{"type":"string","format":"byte","description":"the cover picture in base64, null when the track has none"}}})");
  router.Define("data.AudioLibraryResponse", R"({"type":"object","properties":{"Location":{"type":"string"},
    "Files":{"type":"array","items":{"$ref":"#/definitions/data.AudioFileResponse"}}}})");
  router.Define("data.PlaylistResponse", R"({"type":"object","properties":{"Name":{"type":"string"},
    "Files":{"type":"array","items":{"$ref":"#/definitions/data.AudioFileResponse"}}}})");
  router.Define("data.PlayerStatusDto", R"({"type":"object","description":"only the keys given are changed",
    "properties":{"Volume":{"type":"integer"},"Seek":{"type":"integer"},"Random":{"type":"boolean"},
    "Repeat":{"type":"boolean"},"Single":{"type":"boolean"}}})");
  router.Define("data.PlayerStatusResponse", R"({"type":"object","properties":{
    "PlaylistLength":{"type":"integer"},"Random":{"type":"boolean"},"Repeat":{"type":"boolean"},
    "Single":{"type":"boolean"},"State":{"type":"string","description":"the player's state, such as play, pause or stop"},
    "Volume":{"type":"integer"},"Seek":{"type":"integer"},"SongPosition":{"type":"integer"},
    "SongId":{"type":"integer"},"NextSongPosition":{"type":"integer"},"NextSongId":{"type":"integer"}}})");
  router.Define("data.PlayerSettingsDto", R"({"type":"object","description":"only the keys given are changed",
    "properties":{"Demo":{"type":"boolean","description":"demo mode"},
    "Autostart":{"type":"boolean","description":"play at start"}}})");
  router.Define("data.PlayerSettingsResponse", R"({"type":"object","properties":{
    "Demo":{"type":"boolean","description":"demo mode"},"Autostart":{"type":"boolean","description":"play at start"}}})");
  router.Define("data.PlayerHostnameDto", R"({"type":"object","properties":{"Hostname":{"type":"string"}}})");
  router.Define("data.PlayerSnapcastVolumeLegacyDto", R"({"type":"object","properties":{
    "Hostname":{"type":"string","description":"the client device"},
    "Volume":{"type":"number","description":"truncated to a whole number"},"Muted":{"type":"boolean"}}})");
  router.Define("data.VolumeLatencyDto", R"({"type":"object","description":"only the keys given are changed; Muted goes with Volume",
    "properties":{"Latency":{"type":"integer"},"Volume":{"type":"integer"},"Muted":{"type":"boolean"}}})");
  router.Define("data.VolumeLatencyResponse", R"({"type":"object","properties":{
    "Latency":{"type":"integer"},"Volume":{"type":"integer"},"Muted":{"type":"boolean"}}})");
  router.Define("data.SnapcastClientResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Latency":{"type":"integer"},"Volume":{"type":"integer"},"Ip":{"type":"string"},
    "MAC":{"type":"string"},"Hostname":{"type":"string"},"Id":{"type":"string"},"Muted":{"type":"boolean"}}})");
  router.Define("data.SnapcastConfigurationResponse", R"({"type":"object","properties":{
    "Enabled":{"type":"boolean"},"MasterHostname":{"type":"string"},"Volume":{"type":"integer"},
    "Muted":{"type":"boolean"},"Latency":{"type":"integer"},
    "Clients":{"type":"array","items":{"$ref":"#/definitions/data.SnapcastClientResponse"}}}})");
  router.Define("tuneplayproto.MultiroomConfiguration", R"({"type":"object",
    "description":"keys holding false, an empty text or 0 are left out",
    "properties":{"Enabled":{"type":"boolean"},"MasterHostname":{"type":"string"},"Volume":{"type":"integer"},
    "Muted":{"type":"boolean"},"Latency":{"type":"integer"}}})");
  router.Define("tuneplayproto.SnapcastClients", R"({"type":"object","properties":{
    "Clients":{"type":"array","items":{"$ref":"#/definitions/data.SnapcastClientResponse"}}}})");
}

}  // namespace serpiogate::player
