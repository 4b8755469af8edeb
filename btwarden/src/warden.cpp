/*
 * Runs the manager's two background tasks around one shared controller pointer. The build task
 * calls the builder until it succeeds, publishes the controller under the mutex and applies the
 * boot settings; the pairing task waits for hub notifications and makes the adapter ready to pair.
 * Both end through their stop tokens.
 */
#include "src/warden.h"

#include <future>

namespace btwarden {

using namespace std::chrono_literals;

// The pointers of the setup are dereferenced unchecked: they must all be set, and what they point
// to must outlive the warden.
Warden::Warden(const WardenSetup& setup)
    : settings_(*setup.settings),
      registry_(*setup.registry),
      pairing_(*setup.pairing),
      build_(setup.build),
      clock_(*setup.clock),
      log_(*setup.log),
      current_(NullController()) {}

Warden::~Warden() {
  // Both tasks are told to stop before either is joined, so they wind down together; the
  // controller is dropped only when neither can use it.
  builder_.request_stop();
  pairing_action_.request_stop();
  if (builder_.joinable()) builder_.join();
  if (pairing_action_.joinable()) pairing_action_.join();
  std::lock_guard lock(mutex_);
  current_.reset();
}

void Warden::Start() {
  builder_ = std::jthread([this](std::stop_token stop) { BuildUntilDone(stop); });
  // A promise, not a channel on this stack: the task may still be inside its signal when Start returns.
  std::promise<void> started;
  // The future must be taken before the promise moves into the task.
  std::future<void> running = started.get_future();
  pairing_action_ = std::jthread(
      [this, started = std::move(started)](std::stop_token stop) mutable { PairingActions(stop, started); });
  running.wait();
}

std::shared_ptr<BTController> Warden::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void Warden::BuildUntilDone(std::stop_token stop) {
  for (;;) {
    auto built = build_();
    {
      // The build itself runs outside the mutex, so Current() never waits for it.
      std::lock_guard lock(mutex_);
      current_ = built ? *built : NullController();
    }
    if (built) {
      log_.Info("BT controller created correctly");
      BootActions(**built);
      return;
    }
    log_.Error("Cannot create BT controller, retry in 5 seconds");
    // A false result ends the retries: the stop was requested during the pause.
    if (!clock_.SleepFor(5s, stop)) return;
  }
}

void Warden::BootActions(BTController& controller) {
  auto status = controller.GetAdapterStatus();
  if (!status) return;
  const bool power = settings_.GetPowerOnBoot();
  const bool discoverable = settings_.GetDiscoverableOnBoot();
  const bool always = settings_.GetAlwaysDiscoverable();
  log_.Info("power on boot : %+v", power);
  if (power) {
    log_.Info("Turning power on ...");
    (void)controller.PowerOn();
  }
  if (!(always || discoverable || power)) return;
  if (!status->Powered && power) {
    log_.Info("Turning power on ...");
    (void)controller.PowerOn();
  }
  // This precedes SetDiscoverableOn so that no countdown is started in always-discoverable mode.
  if (always) (void)controller.SetAlwaysDiscoverable(true);
  (void)controller.SetDiscoverableOn();
}

void Warden::PairingActions(std::stop_token stop, std::promise<void>& started) {
  started.set_value();
  log_.Info("starting notification action routine ...");
  for (;;) {
    auto notification = pairing_.Receive(stop);
    if (!notification) return;
    SetPairingMode(*notification);
  }
}

// The steps are independent: a failed one is logged and the next is still tried, and states
// already on are skipped.
void Warden::SetPairingMode(const HubNotification& n) {
  log_.Info("received pairing notification from microcontroller : %+v", n.MessageType + " " + n.Path);
  auto controller = Current();
  auto status = controller->GetAdapterStatus();
  if (!status) {
    log_.Error("cannot get adapter status : %+v", status.error());
    log_.Error("cannot set adapter in pairing mode");
    return;
  }
  log_.Info("setting bluetooth power on, pairable on, discoverable on");
  if (!status->Powered) {
    if (auto on = controller->PowerOn(); !on) log_.Error("cannot set adapter %s in power ON : %+v", status->Mac, on.error());
  }
  if (!status->Pairable) {
    if (auto on = controller->SetPairableOn(); !on) {
      log_.Error("cannot set adapter %s in pairable ON : %+v", status->Mac, on.error());
    }
  }
  if (!status->Discoverable) {
    if (auto on = controller->SetDiscoverableOn(); !on) {
      log_.Error("cannot set adapter %s in discoverable ON : %+v", status->Mac, on.error());
    }
  }
}

}  // namespace btwarden
