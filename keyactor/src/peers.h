#pragma once
// The daemons keyactor calls, each behind one method per call it makes: the hardware daemon, the
// Bluetooth manager, the media player and the configuration hub. Only peers.cpp sees gRPC.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace keyactor {

struct PeerAddresses {
  std::string player;        // TuneplayService
  std::string hal;           // DspFunctions, DeviceFunctions
  std::string bluetooth;     // BTWarden
  std::string notification;  // NotificationService
};

// Every call of an action shares the action's deadline.
using Deadline = std::chrono::system_clock::time_point;

inline Deadline In(std::chrono::milliseconds after) { return std::chrono::system_clock::now() + after; }

struct PlayerStatus {
  int playlist_length = 0;
  std::string state;
};

// The fields of a notification that keyactor reads or sends.
struct Notice {
  std::string message_type{};
  std::string path{};
  std::string value_type{};
  std::string value{};
  std::string subsystem{};
  int priority = 0;  // LOW 0, MID 1, HIGH 2
};

class Peers {
 public:
  // Dials every peer without waiting: calls made while a peer is down fail.
  explicit Peers(const PeerAddresses& addresses);
  ~Peers();
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  // The hardware daemon.
  basekit::Result<std::string> GetPower(Deadline deadline);
  basekit::Result<void> Power(const std::string& parameter, Deadline deadline);
  basekit::Result<void> SetGain(const std::string& section, const std::string& channel, const std::string& block,
                                float gain, Deadline deadline);

  // The Bluetooth manager.
  basekit::Result<bool> AdapterPowered(Deadline deadline);
  basekit::Result<void> BluetoothPowerOn(Deadline deadline);
  basekit::Result<void> DiscoverableOn(Deadline deadline);
  basekit::Result<void> PairableOn(Deadline deadline);

  // The media player.
  basekit::Result<std::string> GetMode(Deadline deadline);
  basekit::Result<PlayerStatus> Status(Deadline deadline);
  basekit::Result<void> Play(int position, Deadline deadline);
  basekit::Result<void> PauseResume(bool pause, Deadline deadline);
  basekit::Result<std::string> CurrentPath(Deadline deadline);
  basekit::Result<void> Next(Deadline deadline);
  basekit::Result<void> Previous(Deadline deadline);
  basekit::Result<int> GetVolume(Deadline deadline);
  basekit::Result<void> SetVolume(int volume, Deadline deadline);

  // The configuration hub: one notification to every subscriber, without a deadline.
  basekit::Result<void> Broadcast(const Notice& notice);

  // Follows the hub's notification stream until Stop: each notification goes to `on_notice`; the
  // stream is opened again at once after it ends and 10 s after an open failed, as logged.
  class Follower {
   public:
    virtual ~Follower() = default;
    virtual void Stop() = 0;
  };
  std::unique_ptr<Follower> FollowNotifications(std::function<void(const Notice&)> on_notice, basekit::Logger& log,
                                                basekit::Clock& clock);

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

}  // namespace keyactor

namespace keyactor {

// The receiver's plugged-in or removed notification: "KEYACTOR" "DONGLE" {"USB": "CONNECTED"}.
Notice DongleNotice(bool connected);

}  // namespace keyactor
