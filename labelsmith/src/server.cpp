/*
 * Carries mode changes from the player to the labels model. The client's reader task sends
 * notifications into notifications_; the listener task takes them one by one, extracts the mode
 * and renames the media labels. Notifications without a readable mode are skipped.
 */
#include "src/server.h"

#include "basekit/logger.h"
#include "src/json_reading.h"
#include "src/labels_manager.h"

namespace labelsmith {

std::optional<std::string> PlayerModeOf(const tuneplayproto::MPDNotification& notification) {
  return TopLevelKeyText(notification.value(), "Mode");
}

// listener_ is declared last, so its thread starts only after the channel and the references it
// uses are initialised.
LabelsmithServerStruct::LabelsmithServerStruct(LabelsManager& labels, basekit::Logger& log, basekit::Clock* clock)
    : labels_(labels),
      log_(log),
      clock_(clock),
      service_(labels),
      listener_([this](std::stop_token stop) { ListenPlayerNotifications(std::move(stop)); }) {}

LabelsmithServerStruct::~LabelsmithServerStruct() {
  // Closing first lets a reader that waits for the listener go, so that the client can stop.
  notifications_.Close();
  // The client goes before the listener because its reader still uses notifications_.
  player_.reset();
  listener_.request_stop();
  if (listener_.joinable()) listener_.join();
}

void LabelsmithServerStruct::FollowPlayer(std::string address) {
  player_ = std::make_unique<TuneplayClient>(std::move(address), notifications_, log_, clock_);
}

void LabelsmithServerStruct::ListenPlayerNotifications(std::stop_token stop) {
  for (;;) {
    auto notification = notifications_.Receive(stop);
    if (!notification) return;  // closed or stopped
    auto mode = PlayerModeOf(*notification);
    if (!mode) continue;
    log_.Debug("Player mode changed to %s, renaming media labels", *mode);
    labels_.RenameMediaLabels(*mode);
  }
}

}  // namespace labelsmith
