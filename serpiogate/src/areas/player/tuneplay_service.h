#pragma once
// TuneplayService: the gateway's client of the media player daemon, reached under the address key
// "TUNEPLAY". Each operation makes its calls without deadline and returns the player's reply, or
// the failed call's status text ("rpc error: code = Unavailable desc = ..."). Values pass to the
// player unchecked: ranges, indexes and mode names are the player's to judge.

#include <cstdint>
#include <memory>
#include <string>

#include "areas/player/records.h"
#include "basekit/error.h"
#include "tuneplay.pb.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::player {

class TuneplayService {
 public:
  TuneplayService();
  ~TuneplayService();
  TuneplayService(const TuneplayService&) = delete;
  TuneplayService& operator=(const TuneplayService&) = delete;

  // Connects to the address of "TUNEPLAY"; fails only when the address table has none.
  basekit::Result<void> Init();

  // Keeps the player's notification stream open (5 s after a failed open, at once after its end)
  // and puts each notification, as a PlayerNotification, into the hub's data queue. The stream
  // hands each message straight to the relay. Stops with the service.
  void RelayNotifications(WebsocketGateway& hub);

  // ---- Playback, library and playlist ----
  basekit::Result<std::string> GetMode();
  basekit::Result<void> SetMode(const std::string& mode);
  basekit::Result<AudioFileResponse> Play(std::int32_t index);  // -1: from the start of the playlist
  basekit::Result<void> PauseResume(bool pause);
  basekit::Result<void> Stop();
  basekit::Result<void> Next();
  basekit::Result<void> Previous();
  basekit::Result<void> Update();
  basekit::Result<void> Clear();
  basekit::Result<void> IsReady();
  basekit::Result<bool> Ping();
  basekit::Result<void> Seek(std::int32_t position);
  basekit::Result<std::int32_t> GetVolume();
  basekit::Result<void> SetVolume(std::int32_t volume);
  basekit::Result<bool> GetRandom();
  basekit::Result<void> SetRandom(bool on);
  basekit::Result<bool> GetRepeat();
  basekit::Result<void> SetRepeat(bool on);
  basekit::Result<void> SetSingle(bool on);
  basekit::Result<bool> GetAutostart();
  basekit::Result<void> SetAutostart(bool on);
  basekit::Result<bool> GetDemoMode();
  basekit::Result<void> SetDemoMode(bool on);
  basekit::Result<AudioLibraryResponse> GetLibrary();
  basekit::Result<PlaylistResponse> GetPlaylist();
  basekit::Result<AudioFileResponse> GetCurrent();
  basekit::Result<void> AddRadio(const std::string& entry);
  basekit::Result<void> RemoveRadio(std::int32_t index);

  // ---- Whole records of the second route form ----
  basekit::Result<PlayerStatusResponse> GetStatus();
  // One call per given field: Volume, Seek, Random, Repeat, Single; the first failure stops.
  basekit::Result<void> SetStatus_v2(const PlayerStatusDto& status);
  basekit::Result<PlayerSettingsResponse> GetSettings_v2();
  // Demo, then Autostart, each when given; the first failure stops.
  basekit::Result<void> SetSettings_v2(const PlayerSettingsDto& settings);
  // A negative position empties the playlist; any other removes that entry (it fits 32 bits).
  basekit::Result<void> DeletePlaylist_v2(std::int64_t position);

  // ---- Snapcast multiroom ----
  basekit::Result<tuneplayproto::MultiroomConfiguration> GetSnapcastConfiguration();
  basekit::Result<tuneplayproto::SnapcastClients> GetSnapcastClients();
  basekit::Result<void> SnapcastConnect(const std::string& hostname);
  basekit::Result<void> SnapcastDisconnect();
  basekit::Result<void> SetSnapcastClientVolume(const std::string& hostname, std::int32_t volume, bool muted);
  basekit::Result<tuneplayproto::SnapcastVolumeResponse> GetSnapcastClientVolume(const std::string& hostname);
  basekit::Result<void> SetSnapcastClientLatency(const std::string& hostname, std::int32_t latency);
  basekit::Result<std::int32_t> GetSnapcastClientLatency(const std::string& hostname);
  // The configuration and its clients; nothing when either call fails.
  basekit::Result<SnapcastConfigurationResponse> GetSnapcast_v2();
  // The client's volume and mute, then its latency; nothing when either call fails.
  basekit::Result<VolumeLatencyResponse> GetSnapcastVolumeLatency_v2(const std::string& hostname);
  // The volume (with Muted) when given, then the latency when given; the first failure stops.
  basekit::Result<void> SetSnapcastVolumeLatency_v2(const std::string& hostname, const VolumeLatencyDto& change);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::player
