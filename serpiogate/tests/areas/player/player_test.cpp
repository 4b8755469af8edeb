// The player area against the media player's stand-in: every route's exact reply and the calls the
// player received, the combined reads and writes with failures injected, the playlist position, the
// Snapcast answer forms, the registration order and the notification websocket.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/browsers.h"
#include "areas/player/tuneplay_controller.h"
#include "frame/docs.h"
#include "standins/tuneplay.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::AreaFixture;
using Calls = std::vector<std::string>;
namespace tp = ::tuneplayproto;

// The common start of the player's gRPC method paths, to which a bare method name is added. It is
// a character array, so it must become a std::string before a literal can be joined to it.
constexpr char kService[] = "/tuneplayproto.TuneplayService/";
const std::string kStream = std::string(kService) + "NotificationStream";
// A prefix, not a whole reply: the text after "desc = " is gRPC's own description of the failed
// connection and can vary, so it is matched with starts_with.
constexpr char kUnavailable[] = R"({"status":500,"msg":"rpc error: code = Unavailable desc = )";

// Album, artist, duration, date and genre are fixed, so tracks differ just in path, title, number
// and cover. The values are repeated in kTrackOne and kTrackTwo below, and a change here must be
// made there too.
tp::AudioFile Track(const std::string& path, const std::string& title, int track, const std::string& cover = "") {
  tp::AudioFile file;
  file.set_path(path);
  file.set_title(title);
  file.set_album("Live");
  file.set_artist("The Band");
  file.set_duration(215);
  file.set_date(2019);
  file.set_genre("Rock");
  file.set_track(track);
  file.set_cover(cover);
  return file;
}

// Two tracks, the first with a three-byte cover ("\x89PN" is "iVBO" in base64), the second with none.
void TwoTracks(standins::Tuneplay::State& s) {
  s.playlist_name = "Party";
  // The escape \x89 ends before the P, which is no hex digit, so the cover is the three bytes 89
  // 50 4E. In groups of six bits these are 34, 21, 1 and 14, which base64 writes as "iVBO" with no
  // padding. The second track leaves the cover empty, and the reply shows null instead of "".
  s.playlist = {Track("usb/one.mp3", "One", 1, "\x89PN"), Track("usb/two.mp3", "Two", 2)};
}

const std::string kTrackOne =
    R"({"Path":"usb/one.mp3","Title":"One","Album":"Live","Artist":"The Band","Duration":215,"Date":2019,)"
    R"("Genre":"Rock","Track":1,"Cover":"iVBO"})";
const std::string kTrackTwo =
    R"({"Path":"usb/two.mp3","Title":"Two","Album":"Live","Artist":"The Band","Duration":215,"Date":2019,)"
    R"("Genre":"Rock","Track":2,"Cover":null})";
// Built from the two texts above and so has to stay below them: within one source file such
// strings are initialised from top to bottom.
const std::string kPlaylist = R"({"Name":"Party","Files":[)" + kTrackOne + "," + kTrackTwo + "]}";

// Name, addresses and id are the same for each client made here, so a test with two clients tells
// them apart by hostname, volume and muted.
tp::SnapcastClient Client(const std::string& hostname, int volume, int latency, bool muted = false) {
  tp::SnapcastClient client;
  client.set_name("Kitchen");
  client.set_latency(latency);
  client.set_volume(volume);
  client.set_ip("192.168.1.3");
  client.set_mac("aa:bb:cc:00:11:22");
  client.set_hostname(hostname);
  client.set_id("client-3");
  client.set_muted(muted);
  return client;
}

void OneClient(standins::Tuneplay::State& s) { s.clients = {Client("amp-3", 30, 100)}; }

using Setup = std::function<void(standins::Tuneplay&)>;

// Turns an edit of the player's state into a Setup that runs later, once Check has made the
// player. Nothing happens when the table is built. The lambda is not mutable, so the captured edit
// stays whole and one Setup can serve many rows.
Setup State(std::function<void(standins::Tuneplay::State&)> edit) {
  return [edit = std::move(edit)](standins::Tuneplay& player) { player.Edit(edit); };
}

// Takes the bare method name and adds the service prefix itself. The code and text given here are
// what kBusy spells out as a reply, so the two have to change together.
Setup FailOnce(std::string rpc) {
  return [rpc = std::move(rpc)](standins::Tuneplay& player) {
    player.fake().FailOnce(kService + rpc, grpc::StatusCode::UNKNOWN, "player busy");
  };
}

// Runs both steps on the same player, first before second. It joins a state with a failure, or two
// states; in the second case the later edit adds to what the earlier one left, as long as they
// touch different fields.
Setup Both(Setup first, Setup second) {
  return [first = std::move(first), second = std::move(second)](standins::Tuneplay& player) {
    first(player);
    second(player);
  };
}

// One request with its preparation and its whole expected outcome. The tables fill it by position,
// so the order of the members is fixed: a new one in the middle would shift the values of the
// rows.
struct Case {
  std::string name;
  std::string method, target, body;
  // May be nullptr in a row, which leaves the function empty and the player in its starting state.
  Setup setup;
  int status;
  std::string reply;
  Calls calls;  // what the player received, in order, its notification stream left out
};

const std::string kBusy = R"({"status":500,"msg":"rpc error: code = Unknown desc = player busy"})";

// The calls the player logged, "Method{request}", but the gateway's opens of its notification stream.
Calls Made(const fakegrpc::FakeServer& fake) {
  Calls made;
  for (auto& text : testing::CallTexts(fake)) {
    // The gateway opens this stream on its own account, with no request behind it. Left in, it
    // would turn up among the calls of a row that never asked for it and break the exact
    // comparison.
    if (text != "NotificationStream{}") made.push_back(std::move(text));
  }
  return made;
}

// Each case on a fresh player and gateway.
void Check(const Case& c) {
  // The assertions below are shared by the rows of several tables, so their line numbers alone do
  // not tell which row failed; the trace adds the name and the request.
  SCOPED_TRACE(c.name + ": " + c.method + " " + c.target + " " + c.body);
  // Declared before the area so that it is destroyed after it: the gateway never outlives the
  // player it is connected to.
  standins::Tuneplay player;
  // Runs before the gateway exists, so the state and any armed failure are in place for the first
  // call. The test for an empty function is needed, as calling one throws.
  if (c.setup) c.setup(player);
  AreaFixture<player::TuneplayController> area("player", "TUNEPLAY", player.Address());
  const auto answer = area.Serve(c.method, c.target, c.body);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.reply);
  if (!answer.body.empty()) {
    EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  }
  // The whole list is compared, in order. An extra call fails the row as surely as a missing one,
  // and {} proves that the request never reached the player.
  EXPECT_EQ(Made(player.fake()), c.calls);
}

TEST(PlayerAreaTest, PlaybackRoutes) {
  // Zero values vanish from the call texts but not from these replies: {"Value":false} still
  // carries its key, while {} as a body is sent as SetAutostart{}. Keys match without regard to
  // case, as "value" shows. Type errors end at the gateway with 400 and no call: "3" and 4.5 are
  // both refused for an int32. Range errors are the player's: volume 101 is sent on and returns as
  // 500. The second ping row replies with a PingStatus whose fields are unset and still expects
  // 200.
  const Case cases[] = {
      {"add a radio", "PUT", "/player/add-radio", R"({"Value":"http://radio.example/live"})", nullptr, 200, "",
       {R"(AddRadio{Value: "http://radio.example/live"})"}},
      {"empty body", "PUT", "/player/add-radio", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"autostart on", "PUT", "/player/autostart", R"({"value":true})", nullptr, 200, "", {"SetAutostart{Value: true}"}},
      {"an empty object is false", "PUT", "/player/autostart", "{}", nullptr, 200, "", {"SetAutostart{}"}},
      {"read autostart", "GET", "/player/autostart", "", State([](auto& s) { s.autostart = true; }), 200,
       R"({"Value":true})", {"GetAutostart{}"}},
      {"clear", "PUT", "/player/clear", "", nullptr, 200, "", {"Clear{}"}},
      {"the current track with its cover", "GET", "/player/current", "", State([](auto& s) {
         // TwoTracks fills the playlist without selecting anything; the position in the next line
         // makes "One" the current track. The unprepared row below gets a track of empty values
         // instead of an error.
         TwoTracks(s);
         s.position = 0;
       }),
       200, kTrackOne, {"Current{}"}},
      {"no current track", "GET", "/player/current", "", nullptr, 200,
       R"({"Path":"","Title":"","Album":"","Artist":"","Duration":0,"Date":0,"Genre":"","Track":0,"Cover":null})",
       {"Current{}"}},
      {"demo mode on", "PUT", "/player/demo-mode", R"({"Value":true})", nullptr, 200, "", {"SetDemoMode{Value: true}"}},
      {"read demo mode", "GET", "/player/demo-mode", "", nullptr, 200, R"({"Value":false})", {"GetDemoMode{}"}},
      {"ready", "GET", "/player/is-ready", "", nullptr, 200, "", {"IsReady{}"}},
      {"an empty library", "GET", "/player/library", "", State([](auto& s) { s.library.set_location("/media/usb"); }),
       200, R"({"Location":"/media/usb","Files":[]})", {"Library{}"}},
      {"a library in the player's order", "GET", "/player/library", "", State([](auto& s) {
         // Added with track 2 ahead of track 1, and the reply keeps that order: sorting by path,
         // title or number would fail this row.
         s.library.set_location("/media/usb");
         *s.library.add_files() = Track("usb/two.mp3", "Two", 2);
         *s.library.add_files() = Track("usb/one.mp3", "One", 1, "\x89PN");
       }),
       200, R"({"Location":"/media/usb","Files":[)" + kTrackTwo + "," + kTrackOne + "]}", {"Library{}"}},
      {"set the mode", "PUT", "/player/mode", R"({"Value":"Bluetooth"})", nullptr, 200, "",
       {R"(SetMode{Value: "Bluetooth"})"}},
      {"a mode the player does not know passes to it", "PUT", "/player/mode", R"({"Value":"Vinyl"})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = unknown mode \"Vinyl\""})",
       {R"(SetMode{Value: "Vinyl"})"}},
      {"read the mode", "GET", "/player/mode", "", nullptr, 200, R"({"Value":"USB"})", {"GetMode{}"}},
      {"next", "PUT", "/player/next", "", nullptr, 200, "", {"Next{}"}},
      {"pause", "PUT", "/player/pause-resume", R"({"Value":true})", State([](auto& s) {
         TwoTracks(s);
         s.position = 1;
       }),
       200, "", {"PauseResume{Value: true}"}},
      {"pause with no track selected", "PUT", "/player/pause-resume", R"({"Value":true})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no track selected"})", {"PauseResume{Value: true}"}},
      {"play answers empty although the player returns the track", "PUT", "/player/play", R"({"Value":3})",
       State([](auto& s) {
         // Positions count from 0, so Play 3 needs a fourth entry and the two tracks are extended
         // by two. The fourth has a cover, which makes the track the player returns a large,
         // non-empty message; the route still answers with an empty body.
         TwoTracks(s);
         s.playlist.push_back(Track("usb/three.mp3", "Three", 3));
         s.playlist.push_back(Track("usb/four.mp3", "Four", 4, "cover"));
       }),
       200, "", {"Play{Value: 3}"}},
      {"play from the start", "PUT", "/player/play", R"({"Value":-1})", State(TwoTracks), 200, "",
       {"Play{Value: -1}"}},
      {"a text index", "PUT", "/player/play", R"({"Value":"3"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type int32"})", {}},
      {"previous", "PUT", "/player/previous", "", nullptr, 200, "", {"Previous{}"}},
      {"stop", "PUT", "/player/stop", "", nullptr, 200, "", {"Stop{}"}},
      {"update", "PUT", "/player/update", "", nullptr, 200, "", {"Update{}"}},
      {"ping", "GET", "/player/ping", "", nullptr, 200, "", {"Ping{}"}},
      {"ping whatever Ok holds", "GET", "/player/ping", "",
       [](standins::Tuneplay& player) { player.fake().Reply(std::string(kService) + "Ping", tp::PingStatus()); },
       200, "", {"Ping{}"}},
      {"the playlist", "GET", "/player/playlist", "", State(TwoTracks), 200, kPlaylist, {"PlaylistInfo{}"}},
      {"the playlist, second form", "GET", "/v2/player/playlist", "", State(TwoTracks), 200, kPlaylist,
       {"PlaylistInfo{}"}},
      {"an empty playlist", "GET", "/player/playlist", "", nullptr, 200, R"({"Name":"","Files":[]})",
       {"PlaylistInfo{}"}},
      {"random on", "PUT", "/player/random", R"({"Value":true})", nullptr, 200, "", {"SetRandom{Value: true}"}},
      {"read random", "GET", "/player/random", "", State([](auto& s) { s.random = true; }), 200, R"({"Value":true})",
       {"GetRandom{}"}},
      {"repeat on", "PUT", "/player/repeat", R"({"Value":true})", nullptr, 200, "", {"SetRepeat{Value: true}"}},
      {"read repeat, of the same shape", "GET", "/player/repeat", "", nullptr, 200, R"({"Value":false})",
       {"GetRepeat{}"}},
      {"a boolean as text", "PUT", "/player/repeat", R"({"Value":"yes"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type bool"})", {}},
      {"remove an entry", "PUT", "/player/remove-radio", R"({"Value":1})", State(TwoTracks), 200, "",
       {"RemoveRadio{Value: 1}"}},
      {"seek", "PUT", "/player/seek", R"({"Value":42})", nullptr, 200, "", {"Seek{Value: 42}"}},
      {"a fraction as the position", "PUT", "/player/seek", R"({"Value":4.5})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number 4.5 into field Value of type int32"})", {}},
      {"read the volume", "GET", "/player/volume", "", nullptr, 200, R"({"Value":50})", {"GetVolume{}"}},
      {"set the volume", "PUT", "/player/volume", R"({"Value":40})", nullptr, 200, "", {"SetVolume{Value: 40}"}},
      {"the player refuses a volume of 101", "PUT", "/player/volume", R"({"Value":101})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = volume 101 out of range"})",
       {"SetVolume{Value: 101}"}},
      {"a failed read", "GET", "/player/volume", "", FailOnce("GetVolume"), 500, kBusy, {"GetVolume{}"}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(PlayerAreaTest, SecondFormRoutes) {
  // Most of these reach the same player methods as the legacy routes under other paths; adding a
  // track, for one, is AddRadio{...} again. Settings differ: one read makes two calls, GetDemoMode
  // and then GetAutostart, and joins them in one object. The row of zero values replaces the
  // player's answer with an empty MPDStatus, so it shows that the gateway writes the keys by
  // itself and does not depend on fields being set.
  const Case cases[] = {
      {"read the mode", "GET", "/v2/player/mode", "", nullptr, 200, R"({"Value":"USB"})", {"GetMode{}"}},
      {"set the mode", "PUT", "/v2/player/mode", R"({"Value":"Dante"})", nullptr, 200, "",
       {R"(SetMode{Value: "Dante"})"}},
      {"add a track", "POST", "/v2/player/playlist", R"({"Value":"usb/one.mp3"})", nullptr, 200, "",
       {R"(AddRadio{Value: "usb/one.mp3"})"}},
      {"settings", "GET", "/v2/player/settings", "", State([](auto& s) { s.autostart = true; }), 200,
       R"({"Demo":false,"Autostart":true})", {"GetDemoMode{}", "GetAutostart{}"}},
      {"the status", "GET", "/v2/player/status", "", State([](auto& s) {
         // The player derives the rest from this state: two entries give PlaylistLength 2, and
         // position 0 gives NextSongPosition 1. Volume 50 is its starting value, the same one the
         // legacy volume read expects.
         TwoTracks(s);
         s.position = 0;
         s.playback = "play";
         s.repeat = true;
       }),
       200,
       R"({"PlaylistLength":2,"Random":false,"Repeat":true,"Single":false,"State":"play","Volume":50,"Seek":0,)"
       R"("SongPosition":0,"SongId":0,"NextSongPosition":1,"NextSongId":1})",
       {"Status{}"}},
      {"a status of zero values has all eleven keys", "GET", "/v2/player/status", "",
       [](standins::Tuneplay& player) { player.fake().ReplyOnce(std::string(kService) + "Status", tp::MPDStatus()); },
       200,
       R"({"PlaylistLength":0,"Random":false,"Repeat":false,"Single":false,"State":"","Volume":0,"Seek":0,)"
       R"("SongPosition":0,"SongId":0,"NextSongPosition":0,"NextSongId":0})",
       {"Status{}"}},
      {"a failed status", "GET", "/v2/player/status", "", FailOnce("Status"), 500, kBusy, {"Status{}"}},
  };
  for (const auto& c : cases) Check(c);
}

// Only the keys given are sent, in a fixed order whatever the body's; the first failure answers and
// the calls before it stay made.
TEST(PlayerAreaTest, CombinedWritesAndReads) {
  // A key counts as given when it is present and not null; its value does not matter. In the row
  // with every field, the body runs Single, Repeat, Random, seek, Volume, yet the calls run
  // volume, seek, random, repeat, single. Random is false there and still sent, as SetRandom{},
  // because the call text drops the false. A wrong type anywhere stops the request before the
  // first call: with "Volume":"40" the valid Seek is not sent either.
  const Case cases[] = {
      {"nothing given", "PUT", "/v2/player/status", "{}", nullptr, 200, "", {}},
      {"volume and random", "PUT", "/v2/player/status", R"({"Random":true,"Volume":40})", nullptr, 200, "",
       {"SetVolume{Value: 40}", "SetRandom{Value: true}"}},
      {"a null volume is not given", "PUT", "/v2/player/status", R"({"Volume":null,"Seek":5})", nullptr, 200, "",
       {"Seek{Value: 5}"}},
      {"every field, in the fixed order", "PUT", "/v2/player/status",
       R"({"Single":true,"Repeat":true,"Random":false,"seek":3,"Volume":10})", nullptr, 200, "",
       {"SetVolume{Value: 10}", "Seek{Value: 3}", "SetRandom{}", "SetRepeat{Value: true}", "SetSingle{Value: true}"}},
      {"the volume fails: no seek", "PUT", "/v2/player/status", R"({"Volume":40,"Seek":5})", FailOnce("SetVolume"), 500,
       kBusy, {"SetVolume{Value: 40}"}},
      {"the player refuses the volume: no seek", "PUT", "/v2/player/status", R"({"Volume":400,"Seek":5})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = volume 400 out of range"})", {"SetVolume{Value: 400}"}},
      {"the third fails, the first two stay", "PUT", "/v2/player/status", R"({"Volume":40,"Seek":5,"Random":true})",
       FailOnce("SetRandom"), 500, kBusy, {"SetVolume{Value: 40}", "Seek{Value: 5}", "SetRandom{Value: true}"}},
      {"a text volume", "PUT", "/v2/player/status", R"({"Volume":"40","Seek":5})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Volume of type int32"})", {}},
      {"only autostart", "PUT", "/v2/player/settings", R"({"Autostart":false})", nullptr, 200, "", {"SetAutostart{}"}},
      {"both settings", "PUT", "/v2/player/settings", R"({"Autostart":true,"Demo":true})", nullptr, 200, "",
       {"SetDemoMode{Value: true}", "SetAutostart{Value: true}"}},
      {"demo mode fails: no autostart", "PUT", "/v2/player/settings", R"({"Autostart":true,"Demo":true})",
       FailOnce("SetDemoMode"), 500, kBusy, {"SetDemoMode{Value: true}"}},
      {"settings: autostart fails after demo mode", "GET", "/v2/player/settings", "", FailOnce("GetAutostart"), 500,
       kBusy, {"GetDemoMode{}", "GetAutostart{}"}},
      {"settings: demo mode fails first", "GET", "/v2/player/settings", "", FailOnce("GetDemoMode"), 500, kBusy,
       {"GetDemoMode{}"}},
      {"snapcast: the clients fail after the configuration", "GET", "/v2/player/snapcast", "",
       FailOnce("SnapcastGetClients"), 500, kBusy, {"SnapcastConfiguration{}", "SnapcastGetClients{}"}},
      {"snapcast: the configuration fails first", "GET", "/v2/player/snapcast", "", FailOnce("SnapcastConfiguration"),
       500, kBusy, {"SnapcastConfiguration{}"}},
      {"client: the latency fails after the volume", "GET", "/v2/player/snapcast/client?hostname=amp-3", "",
       Both(State(OneClient), FailOnce("SnapcastGetClientLatency")), 500, kBusy,
       {R"(SnapcastGetClientVolume{Hostname: "amp-3"})", R"(SnapcastGetClientLatency{Hostname: "amp-3"})"}},
      {"client: only muted makes no call", "PUT", "/v2/player/snapcast/client?hostname=amp-3", R"({"Muted":true})",
       State(OneClient), 200, "", {}},
      {"client: volume and latency carry the host name", "PUT", "/v2/player/snapcast/client?hostname=amp-3",
       R"({"Latency":100,"Volume":30})", State(OneClient), 200, "",
       {R"(SnapcastSetClientVolume{Hostname: "amp-3" Volume: 30})",
        R"(SnapcastSetClientLatency{Hostname: "amp-3" Latency: 100})"}},
      {"client: muted travels with the volume", "PUT", "/v2/player/snapcast/client?hostname=amp-3",
       R"({"Volume":30,"Muted":true,"Latency":null})", State(OneClient), 200, "",
       {R"(SnapcastSetClientVolume{Hostname: "amp-3" Volume: 30 Muted: true})"}},
      {"client: the latency fails, the volume stays", "PUT", "/v2/player/snapcast/client?hostname=amp-3",
       R"({"Volume":30,"Latency":100})", Both(State(OneClient), FailOnce("SnapcastSetClientLatency")), 500, kBusy,
       {R"(SnapcastSetClientVolume{Hostname: "amp-3" Volume: 30})",
        R"(SnapcastSetClientLatency{Hostname: "amp-3" Latency: 100})"}},
      {"client: an invalid body without hostname", "PUT", "/v2/player/snapcast/client", R"({"Volume":"30"})", nullptr,
       400, R"({"status":400,"msg":"json: cannot unmarshal string into field Volume of type int32"})", {}},
      {"client: no body", "PUT", "/v2/player/snapcast/client", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  // For a client, muted has no call of its own: it travels inside SnapcastSetClientVolume, so
  // Muted without Volume changes nothing and still answers 200. The rows that fail on the latency
  // also add the client, because otherwise the volume call would fail first with "not found". With
  // a new player for each row, a failure armed in one cannot reach the next.
  for (const auto& c : cases) Check(c);
}

// "position": a signed 64-bit decimal; negative clears, and above the 32-bit range is refused rather
// than cut down to another entry.
TEST(PlayerAreaTest, DeleteFromThePlaylist) {
  // Entries 0, 1 and 2 exist in each row, since each row gets its own player. Position 2 is thus
  // the last valid one, and 7 is refused by the player itself.
  const auto three = State([](auto& s) {
    TwoTracks(s);
    s.playlist.push_back(Track("usb/three.mp3", "Three", 3));
  });
  // 4294967298 is 2^32 + 2; cut to 32 bits it would be 2, an entry that exists here, and the wrong
  // track would go without any error. The refusal happens in the gateway, with no call made.
  // -9999999999 lies outside 32 bits too, but a negative number means clear and is never narrowed.
  // The plus sign is written %2B because a bare + in a query stands for a space.
  const Case cases[] = {
      {"no position", "DELETE", "/v2/player/playlist", "", three, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"\": invalid syntax"})", {}},
      {"an empty position", "DELETE", "/v2/player/playlist?position=", "", three, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"\": invalid syntax"})", {}},
      {"-1 clears", "DELETE", "/v2/player/playlist?position=-1", "", three, 200, "", {"Clear{}"}},
      {"2 removes entry 2", "DELETE", "/v2/player/playlist?position=2", "", three, 200, "", {"RemoveRadio{Value: 2}"}},
      {"+2 removes entry 2", "DELETE", "/v2/player/playlist?position=%2B2", "", three, 200, "",
       {"RemoveRadio{Value: 2}"}},
      {"a word", "DELETE", "/v2/player/playlist?position=two", "", three, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"two\": invalid syntax"})", {}},
      {"above the 32-bit range", "DELETE", "/v2/player/playlist?position=4294967298", "", three, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"4294967298\": value out of range"})", {}},
      {"far below zero clears", "DELETE", "/v2/player/playlist?position=-9999999999", "", three, 200, "", {"Clear{}"}},
      {"an entry the player does not have", "DELETE", "/v2/player/playlist?position=7", "", three, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = playlist position 7 does not exist"})",
       {"RemoveRadio{Value: 7}"}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(PlayerAreaTest, SnapcastForms) {
  const auto kitchen = State([](auto& s) { s.clients = {Client("amp-3", 30, 0), Client("amp-4", 0, 0, true)}; });
  // Left without its closing brace: the rows add the remaining fields and the brace. For a volume
  // of 0 they add the brace alone, as the field then drops out of the text.
  const std::string kLegacyVolume = R"(SnapcastSetClientVolume{Hostname: "amp-3")";
  // The legacy volume arrives as a fraction and goes out as an int32: the fraction is cut off
  // towards zero, 49.9 to 49 and -0.7 to 0, and what lies beyond the range becomes the nearest
  // bound, 1e12 to 2147483647. The legacy configuration drops zero values, down to {}, but the
  // second form writes each key. The client lists differ too: sorted keys in the legacy form,
  // another order beginning with Name in the second.
  const Case cases[] = {
      {"a configuration of zero values", "GET", "/player/snapcast/configuration", "", nullptr, 200, "{}",
       {"SnapcastConfiguration{}"}},
      {"only enabled", "GET", "/player/snapcast/configuration", "",
       State([](auto& s) { s.multiroom.set_enabled(true); }), 200, R"({"Enabled":true})", {"SnapcastConfiguration{}"}},
      {"a whole configuration", "GET", "/player/snapcast/configuration", "", State([](auto& s) {
         // Each field gets a value other than zero, because a zero would drop out of this reply
         // and leave its key untested.
         s.multiroom.set_enabled(true);
         s.multiroom.set_masterhostname("amp-1");
         s.multiroom.set_volume(40);
         s.multiroom.set_muted(true);
         s.multiroom.set_latency(20);
       }),
       200, R"({"Enabled":true,"MasterHostname":"amp-1","Volume":40,"Muted":true,"Latency":20})",
       {"SnapcastConfiguration{}"}},
      {"clients with every field", "GET", "/player/snapcast/get-clients", "", kitchen, 200,
       R"({"Clients":[{"Hostname":"amp-3","Id":"client-3","Ip":"192.168.1.3","Latency":0,"MAC":"aa:bb:cc:00:11:22",)"
       R"("Muted":false,"Name":"Kitchen","Volume":30},{"Hostname":"amp-4","Id":"client-3","Ip":"192.168.1.3",)"
       R"("Latency":0,"MAC":"aa:bb:cc:00:11:22","Muted":true,"Name":"Kitchen","Volume":0}]})",
       {"SnapcastGetClients{}"}},
      {"no clients", "GET", "/player/snapcast/get-clients", "", nullptr, 200, R"({"Clients":[]})",
       {"SnapcastGetClients{}"}},
      {"connect by value", "POST", "/player/snapcast", R"({"Value":"amp-1"})", nullptr, 200, "",
       {R"(SnapcastConnect{Hostname: "amp-1"})"}},
      {"connect by host name", "PUT", "/player/snapcast/connect", R"({"Hostname":"amp-1"})", nullptr, 200, "",
       {R"(SnapcastConnect{Hostname: "amp-1"})"}},
      {"disconnect", "DELETE", "/player/snapcast/disconnect", "", nullptr, 200, "", {"SnapcastDisconnect{}"}},
      {"leave the group", "DELETE", "/v2/player/snapcast", "", nullptr, 200, "", {"SnapcastDisconnect{}"}},
      {"legacy volume 49.9 is 49", "PUT", "/player/snapcast/volume", R"({"Hostname":"amp-3","Volume":49.9,"Muted":true})",
       kitchen, 200, "", {kLegacyVolume + " Volume: 49 Muted: true}"}},
      {"legacy volume -0.7 is 0", "PUT", "/player/snapcast/volume", R"({"Hostname":"amp-3","Volume":-0.7})", kitchen,
       200, "", {kLegacyVolume + "}"}},
      {"legacy volume 1e12 is the upper bound", "PUT", "/player/snapcast/volume", R"({"Hostname":"amp-3","Volume":1e12})",
       kitchen, 200, "", {kLegacyVolume + " Volume: 2147483647}"}},
      {"legacy volume -1e12 is the lower bound", "PUT", "/player/snapcast/volume",
       R"({"Hostname":"amp-3","Volume":-1e12})", kitchen, 200, "", {kLegacyVolume + " Volume: -2147483648}"}},
      {"legacy volume as text", "PUT", "/player/snapcast/volume", R"({"Hostname":"amp-3","Volume":"49"})", kitchen, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Volume of type float32"})", {}},
      {"the group with no client", "GET", "/v2/player/snapcast", "", nullptr, 200,
       R"({"Enabled":false,"MasterHostname":"","Volume":0,"Muted":false,"Latency":0,"Clients":[]})",
       {"SnapcastConfiguration{}", "SnapcastGetClients{}"}},
      {"the group and its clients", "GET", "/v2/player/snapcast", "", Both(kitchen, State([](auto& s) {
         // This edit touches the configuration alone, so the two clients set by kitchen before it
         // remain.
         s.multiroom.set_enabled(true);
         s.multiroom.set_masterhostname("amp-1");
       })),
       200,
       R"({"Enabled":true,"MasterHostname":"amp-1","Volume":0,"Muted":false,"Latency":0,"Clients":[)"
       R"({"Name":"Kitchen","Latency":0,"Volume":30,"Ip":"192.168.1.3","MAC":"aa:bb:cc:00:11:22","Hostname":"amp-3",)"
       R"("Id":"client-3","Muted":false},{"Name":"Kitchen","Latency":0,"Volume":0,"Ip":"192.168.1.3",)"
       R"("MAC":"aa:bb:cc:00:11:22","Hostname":"amp-4","Id":"client-3","Muted":true}]})",
       {"SnapcastConfiguration{}", "SnapcastGetClients{}"}},
      {"one client's volume and latency", "GET", "/v2/player/snapcast/client?hostname=amp-3", "", State([](auto& s) {
         // The client is muted, and the reply says so after just two calls, volume and latency:
         // muted needs no third one.
         s.clients = {Client("amp-3", 30, 100, true)};
       }),
       200, R"({"Latency":100,"Volume":30,"Muted":true})",
       {R"(SnapcastGetClientVolume{Hostname: "amp-3"})", R"(SnapcastGetClientLatency{Hostname: "amp-3"})"}},
      {"no host name asks about the empty one", "GET", "/v2/player/snapcast/client", "", State(OneClient), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = snapcast client  not found"})",
       {"SnapcastGetClientVolume{}"}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(PlayerAreaTest, RoutesInRegistrationOrderEachInTheDocument) {
  standins::Tuneplay player;
  AreaFixture<player::TuneplayController> area("player", "TUNEPLAY", player.Address());
  // Legacy routes first, then the second form, then the websocket. The comparison below is of the
  // whole list, so a route that is added, removed or moved has to be changed here as well.
  const Calls expected = {
      "PUT /player/add-radio", "PUT /player/autostart", "GET /player/autostart", "PUT /player/clear",
      "GET /player/current", "PUT /player/demo-mode", "GET /player/demo-mode", "GET /player/is-ready",
      "GET /player/library", "PUT /player/mode", "GET /player/mode", "PUT /player/next", "PUT /player/pause-resume",
      "PUT /player/play", "PUT /player/previous", "PUT /player/stop", "PUT /player/update", "GET /player/ping",
      "GET /player/playlist", "PUT /player/random", "GET /player/random", "PUT /player/repeat", "GET /player/repeat",
      "PUT /player/remove-radio", "PUT /player/seek", "POST /player/snapcast", "GET /player/snapcast/configuration",
      "PUT /player/snapcast/connect", "DELETE /player/snapcast/disconnect", "GET /player/snapcast/get-clients",
      "PUT /player/snapcast/volume", "GET /player/volume", "PUT /player/volume",
      "GET /v2/player/mode", "PUT /v2/player/mode", "GET /v2/player/playlist", "DELETE /v2/player/playlist",
      "POST /v2/player/playlist", "GET /v2/player/settings", "PUT /v2/player/settings", "GET /v2/player/snapcast",
      "DELETE /v2/player/snapcast", "GET /v2/player/snapcast/client", "PUT /v2/player/snapcast/client",
      "GET /v2/player/status", "PUT /v2/player/status",
      "GET /player/ws/notification",
  };
  Calls registered;
  for (const auto* route : area.router().Routes()) registered.push_back(route->method + " " + route->pattern);
  EXPECT_EQ(registered, expected);
  const auto doc = nlohmann::json::parse(ReadDoc(area.router(), GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(area.router(), doc), std::vector<std::string>{});
}

// The player's stand-in with the gateway in front of it, the hubs' log lines kept.
class PlayerGateway {
 public:
  PlayerGateway() {
    // The player sits in an optional so that a test can destroy it and make a new one while the
    // gateway keeps running.
    player_.emplace();
    // Kept apart from the player, because it is needed again after StopPlayer has destroyed the
    // object that knew it.
    port_ = player_->Port();
    ::setenv("TUNEPLAY_GRPC_SERVER_URL", player_->Address().c_str(), 1);
    // Init is given no address; the environment variable set just above is what leads the
    // controller to this player, so it has to be set first.
    auto started = controller_.Init(gateway_.router(), "player");
    EXPECT_TRUE(started) << started.error().Text();
  }

  // Not to be called between StopPlayer and StartPlayerAgain, when the optional is empty. A
  // reference taken before the stop does not refer to the new player.
  standins::Tuneplay& player() { return *player_; }
  void StopPlayer() { player_.reset(); }
  // The gateway still holds the address it was started with, so the new player must listen on the
  // same port to be found. It is a new object: its state, call log and stream count start over.
  void StartPlayerAgain() { player_.emplace("127.0.0.1:" + std::to_string(port_)); }

  testing::Answered Serve(const std::string& method, const std::string& target, const std::string& body = {}) {
    return gateway_.Serve(method, target, body);
  }
  std::string Url() { return "ws://127.0.0.1:" + std::to_string(gateway_.Listen()) + "/player/ws/notification"; }
  int Registered() { return log_.Registered(); }

 private:
  // Members are destroyed in reverse order, so the player goes last, after the gateway and the
  // controller that talk to it. The log stands before the gateway for the same reason: the gateway
  // uses its logger.
  std::optional<standins::Tuneplay> player_;
  int port_ = 0;
  testing::KeptLog log_;
  player::TuneplayController controller_;
  testing::ServedGateway gateway_{log_.logger()};  // stopped before the controller goes
};

// The messages client `index` of ws_client.py read, in order.
std::vector<std::string> Received(const std::string& out, int index) {
  std::vector<std::string> messages;
  std::istringstream lines(out);
  // The client writes one line per message, the number of the browser, a space and the text. The
  // space belongs to the prefix so that browser 1 does not also match the lines of browser 10.
  const std::string prefix = std::to_string(index) + " ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) messages.push_back(line.substr(prefix.size()));
  }
  return messages;
}

tp::MPDNotification Notification(const std::string& type, const std::string& path, const std::string& value) {
  tp::MPDNotification n;
  n.set_messagetype(type);
  n.set_path(path);
  n.set_value(value);
  return n;
}

TEST(PlayerAreaTest, TwoBrowsersReceiveTheNotificationsInOrder) {
  PlayerGateway area;
  // A notification sent before the gateway has opened its stream would have no one to receive it,
  // and the browsers would wait for a third message in vain.
  ASSERT_TRUE(area.player().fake().WaitForStreams(kStream, 1));
  // Two browsers, three messages each: the mode change and the two notifications below. The number
  // has to match what the test causes.
  auto reader = testing::WsClient({"read", area.Url(), "2", "3"});
  ASSERT_TRUE(testing::WaitFor([&] { return area.Registered() == 2; }));
  // What a browser sends is ignored: no call, and the connection stays open.
  auto sender = testing::WsClient({"send", area.Url(), "hello", R"({"Value":"Dante"})"});
  // Waits until the sender has finished, so its two texts have gone out before the calls are
  // looked at; the reader keeps running meanwhile.
  auto sent = sender.get();
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->exit_status, 0) << sent->out;
  // The second text has the shape of a valid mode request, so an empty list shows that websocket
  // input is not treated as one. It has to be checked before the PUT below, which makes a call of
  // its own.
  EXPECT_EQ(Made(area.player().fake()), Calls{});

  // This notification is not sent by the test: the player issues it itself when its mode changes,
  // which covers the way from a route through the player and back to the browsers.
  ASSERT_EQ(area.Serve("PUT", "/player/mode", R"({"Value":"Bluetooth"})").status, 200);
  area.player().Notify(Notification("Volume", "/player/volume", "40"));
  area.player().Notify(Notification("", "", ""));
  auto read = reader.get();
  ASSERT_TRUE(read) << read.error().Text();
  ASSERT_EQ(read->exit_status, 0) << read->out << read->err;
  // Value is a text, and for the mode that text is itself JSON, hence the escaped quotes. The last
  // entry shows that empty fields keep their keys on this websocket.
  const std::vector<std::string> expected = {
      R"({"MessageType":"PlayerMode","Path":"","Value":"{\"Mode\":\"Bluetooth\"}"})",
      R"({"MessageType":"Volume","Path":"/player/volume","Value":"40"})",
      R"({"MessageType":"","Path":"","Value":""})",
  };
  EXPECT_EQ(Received(read->out, 0), expected);
  EXPECT_EQ(Received(read->out, 1), expected);
}

// The player stops and comes back on its port: the routes answer Unavailable meanwhile, then serve
// again, and the notifications flow again, all without a new gateway.
TEST(PlayerAreaTest, APlayerThatComesBackIsServedAgain) {
  PlayerGateway area;
  ASSERT_TRUE(area.player().fake().WaitForStreams(kStream, 1));
  area.StopPlayer();
  // Asked while nothing listens on the port. The route still exists and answers 500, so a stopped
  // player can be told from a missing route.
  const auto down = area.Serve("GET", "/player/mode");
  EXPECT_EQ(down.status, 500);
  EXPECT_TRUE(down.body.starts_with(kUnavailable)) << down.body;

  area.StartPlayerAgain();
  // gRPC reconnects on its own backoff; the bound is generous for a loaded machine.
  EXPECT_TRUE(testing::WaitFor([&] { return area.Serve("GET", "/player/mode").status == 200; }, 60s));
  // Asked of the new player, whose count starts at zero, so the old stream cannot satisfy it. A
  // route that answers again does not prove that the stream is back; without this wait the mode
  // change below could go unheard.
  ASSERT_TRUE(area.player().fake().WaitForStreams(kStream, 1, 60s));
  auto reader = testing::WsClient({"read", area.Url(), "1", "1"});
  ASSERT_TRUE(testing::WaitFor([&] { return area.Registered() == 1; }));
  ASSERT_EQ(area.Serve("PUT", "/player/mode", R"({"Value":"Dante"})").status, 200);
  auto read = reader.get();
  ASSERT_TRUE(read) << read.error().Text();
  ASSERT_EQ(read->exit_status, 0) << read->out << read->err;
  EXPECT_EQ(Received(read->out, 0),
            std::vector<std::string>{R"({"MessageType":"PlayerMode","Path":"","Value":"{\"Mode\":\"Dante\"}"})"});
}

TEST(PlayerAreaTest, UnreachablePlayerIsNotAnEmptyAnswer) {
  // For these routes a lost error would look like a valid answer: ping succeeds with an empty
  // body, the settings could read as two false values, and a configuration of zero values is {}.
  // Each must answer Unavailable instead when there is no player.
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/player/ping"}, {"GET", "/v2/player/settings"}, {"GET", "/player/snapcast/configuration"}}) {
    testing::ExpectUnavailable<player::TuneplayController>("player", "TUNEPLAY", method, target);
  }
}

}  // namespace
}  // namespace serpiogate
