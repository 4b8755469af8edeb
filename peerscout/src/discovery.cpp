/*
 * Keeps the list of present devices by comparing it with the result of each browsing pass. Init
 * waits, connects to Avahi and starts Routine, which alternates a pause with Pass and hands the
 * result to Found and then Lost. Callers on other threads reach the state through mutex_ and ask
 * the routine to end through the stop_requests_ channel. The routine alone clears `running`, as
 * its last step, and ended_ tells ChangeSettings that a new one may start. Callbacks are made
 * without mutex_ held.
 */
#include "src/discovery.h"

#include <arpa/inet.h>

#include <algorithm>

#include "src/txt.h"

namespace peerscout {
namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 100ms;

}  // namespace

bool ValidateIPv4(const std::string& address) {
  in_addr v4{};
  return address.find(':') == std::string::npos && ::inet_pton(AF_INET, address.c_str(), &v4) == 1;
}

DiscoveryManager::DiscoveryManager(Notify on_notify, basekit::Logger& log, basekit::Clock& clock,
                                   DiscoveryOptions options)
    : on_notify_(std::move(on_notify)), log_(log), clock_(clock), options_(std::move(options)),
      settings_(options_.initial) {
  // Started in the body, when every member the task uses has been constructed.
  init_ = std::jthread([this, delay = options_.start_delay](std::stop_token stop) { Init(stop, delay); });
}

DiscoveryManager::~DiscoveryManager() {
  init_.request_stop();
  // Init goes first because it may still assign routine_; once it has ended, the routine can be
  // taken over and stopped.
  if (init_.joinable()) init_.join();
  std::jthread routine;
  {
    std::lock_guard lock(mutex_);
    routine = std::move(routine_);
  }
  // Joined without the lock, which the routine takes on its way out.
  routine.request_stop();
  if (routine.joinable()) routine.join();
}

void DiscoveryManager::Init(std::stop_token stop, std::chrono::milliseconds delay) {
  log_.Info("Waiting %d seconds to start Avahi bindings",
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
  // False means the destructor asked for a stop during the wait, so nothing is connected.
  if (!clock_.SleepFor(delay, stop)) return;
  // The bus is contacted without the lock, so Settings and Discovered can answer meanwhile.
  auto bus = options_.connect();
  if (!bus) {
    log_.Error("cannot get connman DBus connection : %+v", bus.error());
    std::lock_guard lock(mutex_);
    avahi_state_ = Avahi::kUnreachable;
    ended_.notify_all();
    return;
  }
  auto avahi = AvahiClient::Create(*bus);
  std::lock_guard lock(mutex_);
  if (!avahi) {
    log_.Error("cannot create a new Avahi server : %v", avahi.error());
    avahi_state_ = Avahi::kUnreachable;
    ended_.notify_all();  // a settings change waiting for a routine that will never run
    return;
  }
  avahi_ = std::move(*avahi);
  avahi_state_ = Avahi::kReady;
  // `running` starts as the wanted state, before any routine exists; a start is due only if it is
  // still set.
  if (settings_.running) StartRoutineLocked();
}

void DiscoveryManager::StartRoutineLocked() {
  // A routine ended before (it cleared `running` under this lock, its last step): only its task's
  // return is left to wait for.
  if (routine_.joinable()) routine_.join();
  routine_ = std::jthread([this](std::stop_token stop) { Routine(stop); });
}

void DiscoveryManager::Routine(std::stop_token stop) {
  std::string service_name;
  {
    std::lock_guard lock(mutex_);
    service_name = settings_.service_name;
  }
  log_.Info("Starting discovery routine for service name %s ...", service_name);
  while (!stop.stop_requested()) {
    // Takes a request that came in during the previous pass, before another pause begins.
    if (stop_requests_.TryReceive()) break;
    int32_t timeout = 0;
    {
      std::lock_guard lock(mutex_);
      timeout = settings_.timeout;
    }
    // The pause ends early on a stop request, so that a settings change waits at most for a pass.
    auto request = stop_requests_.ReceiveFor(std::chrono::milliseconds(std::max(timeout, 0)), stop);
    if (request || request.error() == basekit::ChannelError::kStopped) break;
    {
      // Read again, so that the pass uses what was stored during the pause.
      std::lock_guard lock(mutex_);
      service_name = settings_.service_name;
      timeout = settings_.timeout;
    }
    const auto pass = Pass(stop, service_name, timeout);
    // A pass cut short by the destructor is incomplete, and Lost would take the devices it missed
    // for gone.
    if (stop.stop_requested()) break;
    if (options_.on_pass) options_.on_pass(pass);
    Found(pass);
    Lost(pass);
  }
  DiscoveryResult empty;
  {
    std::lock_guard lock(mutex_);
    discovered_.clear();
  }
  // Listeners get the empty list before `running` is cleared, so it cannot arrive after the first
  // list of a following routine.
  on_notify_(empty);
  std::lock_guard lock(mutex_);
  settings_.running = false;
  ended_.notify_all();
}

std::vector<DiscoveredService> DiscoveryManager::Pass(std::stop_token stop, const std::string& service_name,
                                                      int32_t timeout) {
  auto browser = avahi_->ServiceBrowserNew(service_name);
  if (!browser) {
    log_.Error("cannot create an Avahi service browser : %+v", browser.error());
    return {};
  }
  std::vector<ResolvedService> resolved;
  // Only idle polls count as elapsed time, so a queue with items is drained first. With a timeout
  // of 2000 the loop ends after 21 idle polls, when elapsed is 2100; with 0 it ends after one.
  for (int64_t elapsed = 0; !stop.stop_requested();) {
    if (auto item = avahi_->NextItem(*browser)) {
      // An item that fails to resolve is left out of this pass and can turn up in the next.
      if (auto service = avahi_->ResolveService(*item)) resolved.push_back(std::move(*service));
      continue;
    }
    if (!clock_.SleepFor(kPoll, stop)) break;
    elapsed += kPoll.count();
    if (elapsed > timeout) break;
  }
  std::vector<DiscoveredService> kept;
  for (const auto& service : resolved) {
    std::string interface;
    if (auto name = avahi_->InterfaceName(service.interface)) {
      interface = *name;
    } else {
      log_.Warning("cannot find interface name for service %s : %+v", service.host, name.error());
    }
    // Only the first TXT entry is parsed; a service without one is passed on as nullopt.
    const TxtData txt = ParseTxt(service.txt.empty() ? std::nullopt : std::optional(service.txt[0]));
    // "tether" is the bridge of the device's own access point: what is seen there is not a peer.
    if (interface == "tether" || !ValidateIPv4(service.address)) continue;
    DiscoveredService device;
    device.set_hostname(service.host);
    device.set_ip(service.address);
    device.set_interface(interface);
    device.set_port(service.port);
    device.set_model(txt.model);
    device.set_version(txt.osversion);
    device.set_serial(txt.serial);
    device.set_inchannels(txt.in);
    device.set_outchannels(txt.out);
    kept.push_back(std::move(device));
  }
  (void)avahi_->Free(*browser);
  return kept;
}

void DiscoveryManager::Found(const std::vector<DiscoveredService>& pass) {
  for (const auto& device : pass) {
    DiscoveryResult result;
    {
      std::lock_guard lock(mutex_);
      // The address is the identity: one device seen on two interfaces with the same address is
      // listed once, with the data seen first.
      const bool listed = std::any_of(discovered_.begin(), discovered_.end(),
                                      [&](const DiscoveredService& d) { return d.ip() == device.ip(); });
      if (listed) continue;
      discovered_.push_back(device);
      result = ResultLocked();
    }
    // Told once per new device: two new ones on an empty list give a list of one, then a list of
    // two.
    on_notify_(result);
    log_.Info("Service found : %s", device.hostname());
  }
}

void DiscoveryManager::Lost(const std::vector<DiscoveredService>& pass) {
  // Addresses are gathered first, since erasing inside the loop would invalidate its iterators and
  // each callback needs the lock released.
  std::vector<std::string> gone;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : discovered_) {
      const bool seen = std::any_of(pass.begin(), pass.end(), [&](const DiscoveredService& d) { return d.ip() == device.ip(); });
      if (!seen) gone.push_back(device.ip());
    }
  }
  for (const auto& ip : gone) {
    DiscoveryResult result;
    std::string host;
    {
      std::lock_guard lock(mutex_);
      const auto entry = std::find_if(discovered_.begin(), discovered_.end(),
                                      [&](const DiscoveredService& d) { return d.ip() == ip; });
      if (entry == discovered_.end()) continue;
      host = entry->hostname();
      discovered_.erase(entry);
      result = ResultLocked();
    }
    log_.Info("Service lost : %s", host);
    on_notify_(result);
  }
}

DiscoveryResult DiscoveryManager::ResultLocked() const {
  DiscoveryResult result;
  for (const auto& device : discovered_) *result.add_devices() = device;
  return result;
}

DiscoveryResult DiscoveryManager::Discovered() const {
  std::lock_guard lock(mutex_);
  return ResultLocked();
}

DiscoverySettings DiscoveryManager::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

basekit::Result<void> DiscoveryManager::SetRunning(bool want) {
  std::lock_guard lock(mutex_);
  if (avahi_state_ == Avahi::kUnreachable) return basekit::Fail(kNotAvailable);
  if (settings_.running && !want) {
    log_.Debug("Sending discovery stop signal");
    // `running` stays true until the routine has really ended, so a second stop in the meantime
    // also succeeds.
    stop_requests_.TrySend(true);
    return {};
  }
  if (!settings_.running && want) {
    log_.Debug("Sending discovery start");
    // Stop requests left from before would end the new routine at once.
    while (stop_requests_.TryReceive()) {
    }
    // Set under the lock before the task starts, so a second start is refused.
    settings_.running = true;
    StartRoutineLocked();
    return {};
  }
  return basekit::Fail("discovery routine is already in selected state");
}

basekit::Result<void> DiscoveryManager::ChangeSettings(bool running, const std::string& service_name, int32_t timeout) {
  std::lock_guard one_at_a_time(settings_call_);
  {
    // Released before SetRunning, which locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (avahi_state_ == Avahi::kUnreachable) {
      // No routine exists to stop or to start: keep what was asked for and say why nothing runs.
      settings_ = {running, service_name, timeout};
      return basekit::Fail(kNotAvailable);
    }
  }
  // Fails when discovery is already stopped; the settings are stored and the restart is tried all
  // the same.
  auto result = SetRunning(false);
  std::unique_lock lock(mutex_);
  settings_.service_name = service_name;
  settings_.timeout = timeout;
  if (running) {
    // The wait releases mutex_, which the old routine needs in order to finish. Without `running`
    // the call returns while the last pass may still be going on.
    ended_.wait(lock, [&] { return !settings_.running || avahi_state_ == Avahi::kUnreachable; });
    if (avahi_state_ == Avahi::kUnreachable) return basekit::Fail(kNotAvailable);
    lock.unlock();
    (void)SetRunning(true);
  }
  return result;
}

}  // namespace peerscout
