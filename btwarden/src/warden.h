#pragma once
// The manager's core beside its gRPC layer: the current controller (the null controller until the
// first real one is built), the build task that retries every 5 s and then applies the boot
// actions, and the pairing action fed by the notification client.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/logger.h"
#include "src/controller.h"
#include "src/notificator.h"
#include "src/registry.h"
#include "src/settings.h"

namespace btwarden {

using ControllerBuilder = std::function<basekit::Result<std::shared_ptr<BTController>>()>;

struct WardenSetup {
  ConfigMaster* settings = nullptr;
  Registry* registry = nullptr;
  basekit::Channel<HubNotification>* pairing = nullptr;
  ControllerBuilder build;
  basekit::Clock* clock = nullptr;
  basekit::Logger* log = nullptr;
};

class Warden {
 public:
  explicit Warden(const WardenSetup& setup);
  ~Warden();  // stops the tasks

  // Starts the build task and the pairing action; returns once the pairing action runs.
  void Start();

  // Each request takes the controller once and uses it for all its steps.
  std::shared_ptr<BTController> Current() const;
  ConfigMaster& Settings() const { return settings_; }
  Registry& Clients() const { return registry_; }
  basekit::Logger& Log() const { return log_; }

 private:
  void BuildUntilDone(std::stop_token stop);
  void BootActions(BTController& controller);
  void PairingActions(std::stop_token stop, std::promise<void>& started);
  void SetPairingMode(const HubNotification& notification);

  ConfigMaster& settings_;
  Registry& registry_;
  basekit::Channel<HubNotification>& pairing_;
  ControllerBuilder build_;
  basekit::Clock& clock_;
  basekit::Logger& log_;
  mutable std::mutex mutex_;
  std::shared_ptr<BTController> current_;
  std::jthread builder_;
  std::jthread pairing_action_;
};

}  // namespace btwarden
