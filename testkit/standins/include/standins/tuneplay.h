#pragma once
// The media player's stand-in: serves TuneplayService with a player state that every setter changes
// and every getter reads back. It plays nothing; playback is a position in the playlist and a state
// text; Play -1 plays the current entry, or the first when none is current. Its notification stream
// carries a "PlayerMode" notification, Value {"Mode":"<mode>"}, each time the mode changes, and every
// notification handed to BroadcastNotification or Notify.
//
// Refusals (code UNKNOWN) where the player refuses too: a mode outside "USB", "Radio", "Bluetooth",
// "Analog", "Dante" (in that capitalisation), a volume outside 0 to 100, a playlist position that
// does not exist, pausing or resuming with no track selected, a Snapcast client host name that is
// not in the group.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "tuneplay.pb.h"

namespace standins {

class Tuneplay {
 public:
  struct State {
    std::string mode = "USB";
    int volume = 50;
    bool autostart = false;
    bool demo = false;
    bool random = false;
    bool repeat = false;
    bool single = false;
    std::string playback = "stop";  // MPDStatus.State: "play", "pause" or "stop"
    int position = -1;              // the current playlist entry, -1 for none
    int seek = 0;
    tuneplayproto::AudioLibrary library;
    std::string playlist_name;
    std::vector<tuneplayproto::AudioFile> playlist;
    tuneplayproto::MultiroomConfiguration multiroom;
    std::vector<tuneplayproto::SnapcastClient> clients;  // the group, found by Hostname
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Tuneplay(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  // Changes the state as a test needs it; a changed mode is notified as SetMode notifies it.
  void Edit(const std::function<void(State&)>& change);
  // Sends `notification` to every open notification stream.
  void Notify(const tuneplayproto::MPDNotification& notification);

 private:
  void NotifyMode(const std::string& mode);

  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
