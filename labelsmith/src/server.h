#pragma once
// The labels server's state: the gRPC handlers over the labels model, the client of the player's
// notification stream, and the listener task that renumbers the media channels whenever the player
// reports a new mode.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "src/player.h"
#include "src/service.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace labelsmith {

class LabelsManager;

// The mode a "PlayerMode" notification reports: the text of the top-level key "Mode" of its Value,
// or nothing when the Value is not a JSON object with that key.
std::optional<std::string> PlayerModeOf(const tuneplayproto::MPDNotification& notification);

class LabelsmithServerStruct {
 public:
  // Starts the listener task. The model must outlive the server; `clock` times the player client's
  // reopening (the real clock without one).
  LabelsmithServerStruct(LabelsManager& labels, basekit::Logger& log, basekit::Clock* clock = nullptr);
  ~LabelsmithServerStruct();  // stops the player client and the listener
  LabelsmithServerStruct(const LabelsmithServerStruct&) = delete;
  LabelsmithServerStruct& operator=(const LabelsmithServerStruct&) = delete;

  // The generated service to register with the gRPC server.
  grpc::Service* Service() { return service_.Service(); }

  // Follows the notification stream of the player at `address`; called once.
  void FollowPlayer(std::string address);

 private:
  void ListenPlayerNotifications(std::stop_token stop);

  LabelsManager& labels_;
  basekit::Logger& log_;
  basekit::Clock* clock_;
  LabelsmithService service_;
  PlayerNotifications notifications_;  // no buffer: the reader waits while a renumbering runs
  std::unique_ptr<TuneplayClient> player_;
  std::jthread listener_;
};

}  // namespace labelsmith
