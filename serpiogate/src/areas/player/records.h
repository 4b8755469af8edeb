#pragma once
// The player area's JSON records: the replies (every key always written, in this order) and the
// request bodies. An optional key of a body that is absent or null counts as not given.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::player {

struct AudioFileResponse {
  std::string Path;
  std::string Title;
  std::string Album;
  std::string Artist;
  std::int32_t Duration = 0;
  std::int32_t Date = 0;
  std::string Genre;
  std::int32_t Track = 0;
  std::string Cover;  // the picture's bytes: base64 text, or null when there are none
};

struct AudioLibraryResponse {
  std::string Location;
  std::vector<AudioFileResponse> Files;  // [] when empty
};

struct PlaylistResponse {
  std::string Name;
  std::vector<AudioFileResponse> Files;  // [] when empty
};

// What browsers receive on /player/ws/notification, one per player event.
struct PlayerNotification {
  std::string MessageType;
  std::string Path;
  std::string Value;
};

struct PlayerStatusDto {
  std::optional<std::int32_t> Volume;
  std::optional<std::int32_t> Seek;
  std::optional<bool> Random;
  std::optional<bool> Repeat;
  std::optional<bool> Single;
};

struct PlayerStatusResponse {
  std::int32_t PlaylistLength = 0;
  bool Random = false;
  bool Repeat = false;
  bool Single = false;
  std::string State;
  std::int32_t Volume = 0;
  std::int32_t Seek = 0;
  std::int32_t SongPosition = 0;
  std::int32_t SongId = 0;
  std::int32_t NextSongPosition = 0;
  std::int32_t NextSongId = 0;
};

struct PlayerSettingsDto {
  std::optional<bool> Demo;
  std::optional<bool> Autostart;
};

struct PlayerSettingsResponse {
  bool Demo = false;
  bool Autostart = false;
};

struct PlayerHostnameDto {
  std::string Hostname;
};

struct PlayerSnapcastVolumeLegacyDto {
  std::string Hostname;
  float Volume = 0;
  bool Muted = false;
};

// Muted travels only with a volume.
struct VolumeLatencyDto {
  std::optional<std::int32_t> Latency;
  std::optional<std::int32_t> Volume;
  bool Muted = false;
};

struct VolumeLatencyResponse {
  std::int32_t Latency = 0;
  std::int32_t Volume = 0;
  bool Muted = false;
};

struct SnapcastClientResponse {
  std::string Name;
  std::int32_t Latency = 0;
  std::int32_t Volume = 0;
  std::string Ip;
  std::string MAC;
  std::string Hostname;
  std::string Id;
  bool Muted = false;
};

struct SnapcastConfigurationResponse {
  bool Enabled = false;
  std::string MasterHostname;
  std::int32_t Volume = 0;
  bool Muted = false;
  std::int32_t Latency = 0;
  std::vector<SnapcastClientResponse> Clients;  // [] when empty
};

// The legacy Snapcast volume: truncated toward zero, the nearest 32-bit bound beyond the range.
std::int32_t LegacyVolume(float volume);

void Encode(jsontext::Writer& out, const AudioFileResponse& record);
void Encode(jsontext::Writer& out, const AudioLibraryResponse& record);
void Encode(jsontext::Writer& out, const PlaylistResponse& record);
void Encode(jsontext::Writer& out, const PlayerNotification& record);
void Encode(jsontext::Writer& out, const PlayerStatusResponse& record);
void Encode(jsontext::Writer& out, const PlayerSettingsResponse& record);
void Encode(jsontext::Writer& out, const VolumeLatencyResponse& record);
void Encode(jsontext::Writer& out, const SnapcastClientResponse& record);
void Encode(jsontext::Writer& out, const SnapcastConfigurationResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, PlayerStatusDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PlayerSettingsDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PlayerHostnameDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PlayerSnapcastVolumeLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, VolumeLatencyDto& record);

// The records' schemas in the API description.
void DefinePlayerRecords(Router& router);

}  // namespace serpiogate::player
