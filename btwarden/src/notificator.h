#pragma once
// The notification client: follows the hub's notification stream and hands the microcontroller's
// pairing-button events to the pairing action, without ever waiting for it (an event that finds
// the action busy is dropped). Its send task broadcasts what the outbound queue holds; nothing
// puts anything there yet.

#include <memory>
#include <string>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/logger.h"

namespace btwarden {

// A notification of the hub, as far as the manager reads it.
struct HubNotification {
  std::string MessageType = {};
  std::string Path = {};
  std::string ValueType = {};
  std::string Value = {};
  std::string Subsystem = {};
  int Priority = 0;
};

// The pairing-button event: "Pairing" from "MICROCONTROLLER" with "Bluetooth" in its path, all
// case-sensitive.
bool IsPairingButton(const HubNotification& notification);

class Notificator {
 public:
  virtual ~Notificator() = default;
  virtual void Stop() = 0;
};

struct NotificatorSetup {
  std::string address = {};                         // the hub, "127.0.0.1:5000"
  basekit::Channel<HubNotification>* pairing;  // the pairing action's queue, no buffer
  basekit::Channel<HubNotification>* outbound; // drained by the send task
  basekit::Clock* clock = nullptr;
  basekit::Logger* log = nullptr;
};

// Starts the receive task (reopening 2 s after a failed open, at once after the stream ended) and
// the send task, and returns once both run.
std::unique_ptr<Notificator> NewNotificator(const NotificatorSetup& setup);

}  // namespace btwarden
