/*
 * Answers the TuneplayService calls from one in-memory State: settings, a playlist with a position
 * in it, volume, a library and Snapcast clients. Most methods go through internal::Handlers and
 * run wholly under mutex_; SetMode and BroadcastNotification use Serve directly and push to
 * NotificationStream without the lock. A mode change, by SetMode or by Edit, ends in NotifyMode,
 * which hands its message to Notify. Playback is bookkeeping only. The position is -1 or an index
 * into the playlist, and the handlers that move it or shorten the list keep it so.
 */
#include "standins/tuneplay.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "basekit/format.h"
#include "serve.h"

namespace standins {
namespace {

using namespace tuneplayproto;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/tuneplayproto.TuneplayService/";
// Names are compared exactly, so "usb" is refused. Only SetMode checks against this list; Edit can
// store another mode.
constexpr std::array<std::string_view, 5> kModes = {"USB", "Radio", "Bluetooth", "Analog", "Dante"};

EmptyMessage Empty() { return {}; }

Boolean Flag(bool value) {
  Boolean flag;
  flag.set_value(value);
  return flag;
}

Integer Number(int value) {
  Integer number;
  number.set_value(value);
  return number;
}

// Compares the result of hostname() for each client and returns the first match, or nullptr. The
// pointer leads into state.clients, so it is good only under the lock and until that list changes.
SnapcastClient* FindClient(Tuneplay::State& state, const std::string& hostname) {
  auto it = std::ranges::find(state.clients, hostname, &SnapcastClient::hostname);
  return it == state.clients.end() ? nullptr : &*it;
}

// A status converts to an Answer of whatever reply type, so this one helper serves handlers that
// reply with different messages.
grpc::Status NoClient(const std::string& hostname) {
  return Refuse(basekit::Format("snapcast client %s not found", hostname));
}

}  // namespace

Tuneplay::Tuneplay(const std::string& address) : fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);
  // A boolean setting: its setter and its getter.
  auto flag = [&](std::string_view set, std::string_view get, bool State::*member) {
    // The member pointer is captured by value because the handler outlives this call's parameters.
    serve.On<Boolean, EmptyMessage>(set, [member](State& s, const Boolean& value) {
      s.*member = value.value();
      return Empty();
    });
    serve.On<EmptyMessage, Boolean>(get, [member](State& s, const EmptyMessage&) { return Flag(s.*member); });
  };
  flag("SetRandom", "GetRandom", &State::random);
  flag("SetRepeat", "GetRepeat", &State::repeat);
  flag("SetSingle", "GetSingle", &State::single);
  flag("SetAutostart", "GetAutostart", &State::autostart);
  flag("SetDemoMode", "GetDemoMode", &State::demo);

  serve.On<EmptyMessage, String>("GetMode", [](State& s, const EmptyMessage&) {
    String mode;
    mode.set_value(s.mode);
    return mode;
  });
  // SetMode notifies after the lock is given up, so it is served apart.
  internal::Serve<String, EmptyMessage>(fake_, kService, "SetMode", [this](const String& mode) -> Answer<EmptyMessage> {
    if (std::ranges::find(kModes, mode.value()) == kModes.end()) {
      return Refuse(basekit::Format("unknown mode %q", mode.value()));
    }
    bool changed;
    {
      std::lock_guard lock(mutex_);
      // Comparing and storing under one lock means that two calls setting the same new mode at
      // once can't both count as the change.
      changed = state_.mode != mode.value();
      state_.mode = mode.value();
    }
    // Going from "USB" to "Radio" pushes one notification; setting "Radio" again pushes none.
    if (changed) NotifyMode(mode.value());
    return Empty();
  });

  serve.On<EmptyMessage, AudioLibrary>("Library", [](State& s, const EmptyMessage&) { return s.library; });
  // Accepted without effect: the library stays as the State holds it.
  serve.On<EmptyMessage, EmptyMessage>("Update", [](State&, const EmptyMessage&) { return Empty(); });
  serve.On<Integer, AudioFile>("Play", [](State& s, const Integer& request) -> Answer<AudioFile> {
    // -1 plays the current entry, or the playlist from its start when none is current.
    int position = request.value() == -1 ? std::max(s.position, 0) : request.value();
    // With an empty playlist a request of -1 has become position 0 and fails here, as 0 >= 0. The
    // refusal prints the number requested, -1, not the one derived from it. Other negative
    // requests fail as well.
    if (position < 0 || position >= static_cast<int>(s.playlist.size())) {
      return Refuse(basekit::Format("playlist position %d does not exist", request.value()));
    }
    // Written only after the check, so a refused Play leaves the current entry, the playback state
    // and the seek offset alone.
    s.position = position;
    s.playback = "play";
    s.seek = 0;
    return s.playlist[position];
  });
  serve.On<Boolean, EmptyMessage>("PauseResume", [](State& s, const Boolean& pause) -> Answer<EmptyMessage> {
    if (s.position < 0) return Refuse("no track selected");
    // Resuming sets "play" from "pause" and "stop" alike. Pausing acts only on "play", so a
    // stopped player stays "stop" and does not turn into a paused one. The seek offset is kept
    // both ways.
    if (!pause.value()) {
      s.playback = "play";
    } else if (s.playback == "play") {
      s.playback = "pause";
    }
    return Empty();
  });
  serve.On<EmptyMessage, EmptyMessage>("Stop", [](State& s, const EmptyMessage&) {
    // The position is kept, so a later Play with -1 starts the same entry again.
    s.playback = "stop";
    s.seek = 0;
    return Empty();
  });
  serve.On<EmptyMessage, EmptyMessage>("Next", [](State& s, const EmptyMessage&) {
    // With three entries, position 1 moves to 2, and a further Next changes nothing but still
    // succeeds. Random, repeat and single have no influence, and the playback state stays as it
    // was.
    if (s.position >= 0 && s.position + 1 < static_cast<int>(s.playlist.size())) {
      ++s.position;
      s.seek = 0;
    }
    return Empty();
  });
  serve.On<EmptyMessage, EmptyMessage>("Previous", [](State& s, const EmptyMessage&) {
    // At the first entry, or with none current, nothing moves and the seek offset is kept.
    if (s.position > 0) {
      --s.position;
      s.seek = 0;
    }
    return Empty();
  });
  serve.On<Integer, EmptyMessage>("Seek", [](State& s, const Integer& request) {
    // The offset belongs to the current entry: Play, Stop, Clear and a move to another entry set
    // it back to 0.
    s.seek = request.value();
    return Empty();
  });
  serve.On<EmptyMessage, EmptyMessage>("Clear", [](State& s, const EmptyMessage&) {
    s.playlist.clear();
    // Must go together with emptying the list, because Current indexes the playlist with whatever
    // position is not negative.
    s.position = -1;
    s.playback = "stop";
    s.seek = 0;
    return Empty();
  });
  serve.On<EmptyMessage, Playlist>("PlaylistInfo", [](State& s, const EmptyMessage&) {
    Playlist playlist;
    playlist.set_name(s.playlist_name);
    for (const auto& file : s.playlist) *playlist.add_files() = file;
    return playlist;
  });
  serve.On<Volume, EmptyMessage>("SetVolume", [](State& s, const Volume& volume) -> Answer<EmptyMessage> {
    // Both 0 and 100 are accepted; a refused value leaves the old volume in place.
    if (volume.value() < 0 || volume.value() > 100) {
      return Refuse(basekit::Format("volume %d out of range", volume.value()));
    }
    s.volume = volume.value();
    return Empty();
  });
  serve.On<EmptyMessage, Volume>("GetVolume", [](State& s, const EmptyMessage&) {
    Volume volume;
    volume.set_value(s.volume);
    return volume;
  });
  serve.On<EmptyMessage, Statistics>("Stats", [](State& s, const EmptyMessage&) {
    Statistics statistics;
    // Counts the library's files, not the playlist's entries.
    statistics.set_songs(s.library.files_size());
    return statistics;
  });
  serve.On<EmptyMessage, MPDStatus>("Status", [](State& s, const EmptyMessage&) {
    int length = static_cast<int>(s.playlist.size());
    // With three entries, position 1 gives 2 and position 2 gives -1. With no current entry the
    // result is -1 too, not 0.
    int next = s.position >= 0 && s.position + 1 < length ? s.position + 1 : -1;
    MPDStatus status;
    status.set_playlistlength(length);
    status.set_random(s.random);
    status.set_repeat(s.repeat);
    status.set_single(s.single);
    status.set_state(s.playback);
    status.set_volume(s.volume);
    status.set_seek(s.seek);
    status.set_songposition(s.position);
    // An entry's id is simply its position, so it changes when an entry before it is removed.
    status.set_songid(s.position);
    status.set_nextsongposition(next);
    status.set_nextsongid(next);
    return status;
  });
  serve.On<EmptyMessage, PingStatus>("Ping", [](State&, const EmptyMessage&) {
    PingStatus ping;
    ping.set_ok(true);
    return ping;
  });
  serve.On<EmptyMessage, EmptyMessage>("IsReady", [](State&, const EmptyMessage&) { return Empty(); });
  // With no current entry the reply is an empty AudioFile, not a refusal. A change made through
  // Edit must keep the position inside the playlist, since it is used here unchecked.
  serve.On<EmptyMessage, AudioFile>(
      "Current", [](State& s, const EmptyMessage&) { return s.position >= 0 ? s.playlist[s.position] : AudioFile(); });
  serve.On<String, EmptyMessage>("AddRadio", [](State& s, const String& entry) {
    AudioFile file;
    // The one string sent serves as both path and title. The entry goes to the end, so the current
    // position still fits.
    file.set_path(entry.value());
    file.set_title(entry.value());
    s.playlist.push_back(file);
    return Empty();
  });
  serve.On<Integer, EmptyMessage>("RemoveRadio", [](State& s, const Integer& request) -> Answer<EmptyMessage> {
    int position = request.value();
    if (position < 0 || position >= static_cast<int>(s.playlist.size())) {
      return Refuse(basekit::Format("playlist position %d does not exist", position));
    }
    s.playlist.erase(s.playlist.begin() + position);
    // Keeps the position on the same entry. If 2 is current, removing 0 makes it 1, removing 3
    // leaves it, and removing 2 itself stops playback with no current entry.
    if (position == s.position) {
      s.position = -1;
      s.playback = "stop";
      s.seek = 0;
    } else if (position < s.position) {
      --s.position;
    }
    return Empty();
  });
  // The notification is passed on as received, and no state is touched, so no lock is taken.
  internal::Serve<MPDNotification, EmptyMessage>(fake_, kService, "BroadcastNotification",
                                                 [this](const MPDNotification& notification) {
                                                   Notify(notification);
                                                   return Empty();
                                                 });

  serve.On<EmptyMessage, SnapcastClients>("SnapcastGetClients", [](State& s, const EmptyMessage&) {
    SnapcastClients clients;
    for (const auto& client : s.clients) *clients.add_clients() = client;
    return clients;
  });
  serve.On<EmptyMessage, MultiroomConfiguration>("SnapcastConfiguration",
                                                 [](State& s, const EmptyMessage&) { return s.multiroom; });
  serve.On<SnapcastHostnameRequest, EmptyMessage>("SnapcastConnect",
                                                  [](State& s, const SnapcastHostnameRequest& master) {
                                                    s.multiroom.set_enabled(true);
                                                    // Connecting again while connected just replaces the
                                                    // master.
                                                    s.multiroom.set_masterhostname(master.hostname());
                                                    return Empty();
                                                  });
  serve.On<EmptyMessage, EmptyMessage>("SnapcastDisconnect", [](State& s, const EmptyMessage&) {
    s.multiroom.set_enabled(false);
    // Cleared as well, so that SnapcastConfiguration does not go on naming the former master.
    s.multiroom.clear_masterhostname();
    return Empty();
  });
  serve.On<SnapcastClientSetVolumeRequest, EmptyMessage>(
      "SnapcastSetClientVolume", [](State& s, const SnapcastClientSetVolumeRequest& request) -> Answer<EmptyMessage> {
        SnapcastClient* client = FindClient(s, request.hostname());
        if (client == nullptr) return NoClient(request.hostname());
        // Volume and mute are both overwritten, so a request that leaves muted at its default of
        // false unmutes the client.
        client->set_volume(request.volume());
        client->set_muted(request.muted());
        return Empty();
      });
  serve.On<SnapcastHostnameRequest, SnapcastVolumeResponse>(
      "SnapcastGetClientVolume",
      [](State& s, const SnapcastHostnameRequest& request) -> Answer<SnapcastVolumeResponse> {
        SnapcastClient* client = FindClient(s, request.hostname());
        if (client == nullptr) return NoClient(request.hostname());
        SnapcastVolumeResponse volume;
        volume.set_volume(client->volume());
        volume.set_muted(client->muted());
        return volume;
      });
  serve.On<SnapcastClientSetLatencyRequest, EmptyMessage>(
      "SnapcastSetClientLatency", [](State& s, const SnapcastClientSetLatencyRequest& request) -> Answer<EmptyMessage> {
        SnapcastClient* client = FindClient(s, request.hostname());
        if (client == nullptr) return NoClient(request.hostname());
        client->set_latency(request.latency());
        return Empty();
      });
  serve.On<SnapcastHostnameRequest, Integer>("SnapcastGetClientLatency",
                                             [](State& s, const SnapcastHostnameRequest& request) -> Answer<Integer> {
                                               SnapcastClient* client = FindClient(s, request.hostname());
                                               if (client == nullptr) return NoClient(request.hostname());
                                               return Number(client->latency());
                                             });
}

Tuneplay::State Tuneplay::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The mode is copied before and after the change so that the two can be compared once the lock is
// released. As the change itself runs under the lock, it must not call Snapshot or Edit on this
// object.
void Tuneplay::Edit(const std::function<void(State&)>& change) {
  std::string before, after;
  {
    std::lock_guard lock(mutex_);
    before = state_.mode;
    change(state_);
    after = state_.mode;
  }
  // Only the end result counts: a change that switches the mode and switches it back pushes
  // nothing.
  if (after != before) NotifyMode(after);
}

void Tuneplay::Notify(const MPDNotification& notification) {
  fake_.Push(std::string(kService) + "NotificationStream", notification);
}

// The value is JSON carried as text: for "Radio" it is {"Mode":"Radio"}.
void Tuneplay::NotifyMode(const std::string& mode) {
  MPDNotification notification;
  notification.set_messagetype("PlayerMode");
  notification.set_value(nlohmann::json{{"Mode", mode}}.dump());
  Notify(notification);
}

}  // namespace standins
