#include "areas/player/tuneplay_controller.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/marshal_proto.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::player {
namespace {

using namespace route_calls;
using namespace route_docs;
using S = TuneplayService;

// "position" of DELETE /v2/player/playlist: a signed decimal of 64 bits, and above the 32-bit range
// refused with the parser's out-of-range text (the player takes a 32-bit index: cutting the
// number down would remove another entry).
basekit::Result<std::int64_t> PlaylistPosition(Context& c) {
  const std::string text = c.Query("position");
  auto position = ParseInt(text, 64);
  if (position && *position > std::numeric_limits<std::int32_t>::max()) return ParseInt(text, 32);
  return position;
}

// A reply that the route does not send on: success is the answer.
template <class Call>
auto Dropping(Call call) {
  return [call = std::move(call)](auto&&... values) -> basekit::Result<void> {
    auto reply = call(std::forward<decltype(values)>(values)...);
    if (!reply) return std::unexpected(reply.error());
    return {};
  };
}

// GET /player/snapcast/configuration: the player's message as a plain record, zero keys left out.
Handler DirectConfiguration(S& service) {
  return [&service](Context& c) {
    auto configuration = service.GetSnapcastConfiguration();
    if (!configuration) return InternalError(c, configuration.error());
    ReplyDirect(c, *configuration);
  };
}

// GET /player/snapcast/get-clients: the player's message with every field of every client.
Handler CanonicalClients(S& service) {
  return [&service](Context& c) {
    auto clients = service.GetSnapcastClients();
    if (!clients) return InternalError(c, clients.error());
    auto value = MarshalProto(*clients);
    if (!value) return InternalError(c, value.error());
    ReplyValue(c, *value);
  };
}

Operation SetFlag(std::string summary) { return WithBody(Put(std::move(summary), {}), "data.BooleanDto"); }
Operation SetNumber(std::string summary) { return WithBody(Put(std::move(summary), {}), "data.IntegerDto"); }
Operation SetText(std::string summary) { return WithBody(Put(std::move(summary), {}), "data.StringDto"); }
Operation GetFlag(std::string summary) { return Get(std::move(summary), {}, "data.BooleanResponse"); }

}  // namespace

TuneplayController::TuneplayController() = default;
TuneplayController::~TuneplayController() = default;

basekit::Result<void> TuneplayController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefinePlayerRecords(router);
  S& service = service_;
  const CallsOf of(service);
  auto legacy = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));
  const Handler playlist = of(&S::GetPlaylist);
  const Operation playlist_doc = Get("The playlist: its name and its tracks in order", {}, "data.PlaylistResponse");
  const std::string modes = "the source mode, a name of the player's such as USB, Bluetooth, Dante";

  Register(legacy, {
      {"PUT", "/add-radio", of(&S::AddRadio, BodyMember(&StringDto::Value)),
       SetText("Adds the named track or URL to the playlist")},
      {"PUT", "/autostart", of(&S::SetAutostart, BodyMember(&BooleanDto::Value)), SetFlag("Switches playing at start")},
      {"GET", "/autostart", of.As<BooleanResponse>(&S::GetAutostart), GetFlag("Whether the player plays at start")},
      {"PUT", "/clear", of(&S::Clear), Put("Empties the playlist", {})},
      {"GET", "/current", of(&S::GetCurrent), Get("The current track", {}, "data.AudioFileResponse")},
      {"PUT", "/demo-mode", of(&S::SetDemoMode, BodyMember(&BooleanDto::Value)), SetFlag("Switches demo mode")},
      {"GET", "/demo-mode", of.As<BooleanResponse>(&S::GetDemoMode), GetFlag("Whether demo mode is on")},
      {"GET", "/is-ready", of(&S::IsReady), Put("Succeeds when the player is ready", {})},
      {"GET", "/library", of(&S::GetLibrary),
       Get("The library: its location and every audio track", {}, "data.AudioLibraryResponse")},
      {"PUT", "/mode", of(&S::SetMode, BodyMember(&StringDto::Value)), SetText("Switches the player to " + modes)},
      {"GET", "/mode", of.As<StringResponse>(&S::GetMode), Get("The player's source mode", {}, "data.StringResponse")},
      {"PUT", "/next", of(&S::Next), Put("Moves to the next track, if any", {})},
      {"PUT", "/pause-resume", of(&S::PauseResume, BodyMember(&BooleanDto::Value)),
       SetFlag("Pauses (true) or resumes (false) playback; a track must be selected")},
      {"PUT", "/play", Calls(Dropping(std::bind_front(&S::Play, &service)), BodyMember(&IntegerDto::Value)),
       SetNumber("Plays the track at this playlist index; -1 starts from the beginning of the playlist")},
      {"PUT", "/previous", of(&S::Previous), Put("Moves to the previous track, if any", {})},
      {"PUT", "/stop", of(&S::Stop), Put("Stops playback; play starts it again", {})},
      {"PUT", "/update", of(&S::Update), Put("Reloads all available audio tracks into the library", {})},
      {"GET", "/ping", Calls(Dropping(std::bind_front(&S::Ping, &service))),
       Put("Succeeds when the player answers", {})},
      {"GET", "/playlist", playlist, playlist_doc},
      {"PUT", "/random", of(&S::SetRandom, BodyMember(&BooleanDto::Value)), SetFlag("Switches random order")},
      {"GET", "/random", of.As<BooleanResponse>(&S::GetRandom), GetFlag("Whether random order is on")},
      {"PUT", "/repeat", of(&S::SetRepeat, BodyMember(&BooleanDto::Value)), SetFlag("Switches repeat")},
      {"GET", "/repeat", of.As<BooleanResponse>(&S::GetRepeat), GetFlag("Whether repeat is on")},
      {"PUT", "/remove-radio", of(&S::RemoveRadio, BodyMember(&IntegerDto::Value)),
       SetNumber("Removes the playlist entry at this index")},
      {"PUT", "/seek", of(&S::Seek, BodyMember(&IntegerDto::Value)), SetNumber("Seeks within the current track")},
      {"POST", "/snapcast", of(&S::SnapcastConnect, BodyMember(&StringDto::Value)),
       SetText("Joins the multiroom group of the master with this host name")},
      {"GET", "/snapcast/configuration", DirectConfiguration(service),
       Get("The multiroom configuration; keys holding their zero value are left out", {},
           "tuneplayproto.MultiroomConfiguration")},
      {"PUT", "/snapcast/connect", of(&S::SnapcastConnect, BodyMember(&PlayerHostnameDto::Hostname)),
       WithBody(Put("Joins the multiroom group of the master with this host name", {}), "data.PlayerHostnameDto")},
      {"DELETE", "/snapcast/disconnect", of(&S::SnapcastDisconnect), Put("Leaves the multiroom group", {})},
      {"GET", "/snapcast/get-clients", CanonicalClients(service),
       Get("The clients of the multiroom group, every field written", {}, "tuneplayproto.SnapcastClients")},
      {"PUT", "/snapcast/volume",
       Calls([&service](const PlayerSnapcastVolumeLegacyDto& body) {
               return service.SetSnapcastClientVolume(body.Hostname, LegacyVolume(body.Volume), body.Muted);
             },
             Body<PlayerSnapcastVolumeLegacyDto>()),
       WithBody(Put("Sets a multiroom client's volume and mute", {}), "data.PlayerSnapcastVolumeLegacyDto")},
      {"GET", "/volume", of.As<IntegerResponse>(&S::GetVolume), Get("The player's volume", {}, "data.IntegerResponse")},
      {"PUT", "/volume", of(&S::SetVolume, BodyMember(&IntegerDto::Value)), SetNumber("Sets the player's volume")},
  });

  const ParamDoc hostname = Query("hostname", "the client device's host name");
  Register(v2, {
      {"GET", "/mode", of.As<StringResponse>(&S::GetMode),
       Get("The player's source mode, a name of the player's such as USB, Bluetooth, Dante", {}, "data.StringResponse")},
      {"PUT", "/mode", of(&S::SetMode, BodyMember(&StringDto::Value)), SetText("Switches the player to " + modes)},
      {"GET", "/playlist", playlist, playlist_doc},
      {"DELETE", "/playlist", of(&S::DeletePlaylist_v2, PlaylistPosition),
       Put("Removes the track at this playlist index; -1 removes all",
           {Query("position", "the playlist index, a negative one for every track")}, true)},
      {"POST", "/playlist", of(&S::AddRadio, BodyMember(&StringDto::Value)),
       SetText("Adds a track by its name or URL to the playlist")},
      {"GET", "/settings", of(&S::GetSettings_v2),
       Get("The player settings: autoplay and demo mode", {}, "data.PlayerSettingsResponse")},
      {"PUT", "/settings", of(&S::SetSettings_v2, Body<PlayerSettingsDto>()),
       WithBody(Put("Changes the player settings given: autoplay, demo mode", {}), "data.PlayerSettingsDto")},
      {"GET", "/snapcast", of(&S::GetSnapcast_v2),
       Get("The Snapcast configuration: the master and the clients", {}, "data.SnapcastConfigurationResponse")},
      {"DELETE", "/snapcast", of(&S::SnapcastDisconnect), Put("Leaves the multiroom group", {})},
      {"GET", "/snapcast/client", of(&S::GetSnapcastVolumeLatency_v2, QueryText("hostname")),
       Get("One device's client configuration: latency, volume and mute", {hostname}, "data.VolumeLatencyResponse")},
      // The body first: a body that does not bind answers before the host name is read.
      {"PUT", "/snapcast/client",
       Calls([&service](const VolumeLatencyDto& change, const std::string& host) {
               return service.SetSnapcastVolumeLatency_v2(host, change);
             },
             Body<VolumeLatencyDto>(), QueryText("hostname")),
       WithBody(Put("Changes one device's client configuration given: volume (with mute), latency", {hostname}),
                "data.VolumeLatencyDto")},
      {"GET", "/status", of(&S::GetStatus), Get("The player's whole status", {}, "data.PlayerStatusResponse")},
      {"PUT", "/status", of(&S::SetStatus_v2, Body<PlayerStatusDto>()),
       WithBody(Put("Changes the player status given: volume, seek, random, repeat, single", {}),
                "data.PlayerStatusDto")},
  });

  // ---- The player's notifications, relayed to browsers ----
  notifications_ = StartRelayHub(32, router.Log());
  service_.RelayNotifications(*notifications_);
  legacy.GET("/ws/notification", notifications_->Route(),
             Websocket("The player's notifications", "Each message is one notification; all three keys are always there.",
                       R"({"MessageType":"PlayerMode","Path":"","Value":"{\"Mode\":\"USB\"}"})"));
  return {};
}

}  // namespace serpiogate::player
