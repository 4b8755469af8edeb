#pragma once
// The player area (key "player"): the media player daemon's source mode, transport, library,
// playlist, volume, playback options, demo mode and Snapcast multiroom group, in single-value
// routes under /player and whole-record routes under /v2/player, and the player's notifications
// relayed to browsers on /player/ws/notification.

#include <memory>
#include <string_view>

#include "areas/player/tuneplay_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace player {

class TuneplayController : public Controller {
 public:
  TuneplayController();
  ~TuneplayController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> notifications_;
  TuneplayService service_;  // after the hub: its relay stops before the hub goes
};

}  // namespace player
}  // namespace serpiogate
