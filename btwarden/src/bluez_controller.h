#pragma once
// The real controller: BlueZ on the system bus (adapter properties, the pairing agent, the signal
// watchers) and the adapters' kernel requests (HciDevices). It chooses the default adapter, runs
// the discoverable countdown and broadcasts the notifications of the manager's stream.
//
// One lock guards the fields; it is never held during a D-Bus call, a kernel request or a
// hand-over to the stream clients.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"
#include "src/agent.h"
#include "src/controller.h"
#include "src/hci.h"
#include "src/registry.h"

namespace btwarden {

inline constexpr int kDiscoverablePeriod = 180;  // seconds

struct ControllerSetup {
  Registry* registry = nullptr;
  bool secure_pairing = false;
  std::string pin = {};
  bool always_discoverable = false;
  std::string hciconfig = "/usr/bin/hciconfig";
  // The controller's own connection: closing it when a construction fails makes BlueZ drop the
  // agent registered on it. The private system bus connection when empty.
  std::function<basekit::Result<std::unique_ptr<dbuskit::Bus>>()> connect;
  // The adapters' kernel requests over the connection; KernelHci when empty.
  std::function<std::unique_ptr<HciDevices>(dbuskit::Bus&)> hci;
  basekit::Clock* clock = nullptr;
  basekit::Logger* log = nullptr;
};

// Builds and starts a controller (connection, sspmode, agent, adapter list, watchers, default
// adapter). Fails only when the connection, the agent or the adapter list cannot be had.
basekit::Result<std::shared_ptr<BTController>> CreateNewBTC(const ControllerSetup& setup);

class BluezController final : public BTController {
 public:
  BluezController(const ControllerSetup& setup, std::unique_ptr<dbuskit::Bus> bus);
  ~BluezController() override;

  basekit::Result<void> Start();  // the construction steps after the connection

  void BroadcastNotification(Notice notice) override;
  void DeleteClientChannel(int id) override;
  basekit::Result<Status> GetAdapterStatus() override;
  bool GetAlwaysDiscoverable() override;
  int GetDiscoverableTime() override;
  std::string GetPassword() override;
  bool GetSecurePairing() override;
  basekit::Result<std::vector<Device>> ListDevices() override;
  basekit::Result<void> PowerOff() override;
  basekit::Result<void> PowerOn() override;
  basekit::Result<void> RemoveAllDevices() override;
  basekit::Result<void> RemoveDevice(const std::string& address) override;
  Notice ReturnAdapterStatusNotification() override;
  basekit::Result<void> SetAlias(const std::string& alias) override;
  basekit::Result<void> SetAlwaysDiscoverable(bool on) override;
  basekit::Result<void> SetDefaultController(int id) override;
  basekit::Result<void> SetDiscoverableOff() override;
  basekit::Result<void> SetDiscoverableOn() override;
  basekit::Result<void> SetPairableOff() override;
  basekit::Result<void> SetPairableOn() override;
  basekit::Result<void> SetPassword(const std::string& password) override;
  basekit::Result<void> SetSecurePairing(bool on) override;
  basekit::Result<void> UpdateControllersID() override;

 private:
  struct Countdown {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  struct DeviceObject {
    std::string path;
  };

  basekit::Result<void> AgentInit();
  basekit::Result<int> ChooseDefaultController();
  basekit::Result<int> DefaultId() const;
  void ForgetDefault();
  basekit::Result<bool> ReadBool(int id, std::string_view property);
  basekit::Result<void> Write(int id, std::string_view property, const dbuskit::Value& value);
  basekit::Result<void> SwitchFlag(std::string_view property, bool on, std::string_view what);
  void StartCountdown(std::uint64_t generation);
  void RunCountdown(std::uint64_t generation, std::stop_token stop);
  void BroadcastDiscoverable(const std::string& time, int countdown);

  // Devices and watchers (devices.cpp, watchers.cpp).
  basekit::Result<std::vector<std::string>> DevicesOf(int id);
  std::pair<std::string, std::string> GetDeviceAliasAndMAC(const std::string& path);
  basekit::Result<void> ForgetDevice(int id, const std::string& path, const std::string& label,
                                     const std::string& shown_address);
  void DeviceUpdates(dbuskit::Subscription& signals, std::stop_token stop);
  void ListenForControllerEvents(dbuskit::Subscription& signals, std::stop_token stop);
  void OnDeviceSignal(const dbuskit::Message& signal);
  void OnAdapterSignal(const dbuskit::Message& signal);

  Registry& registry_;
  const std::string hciconfig_;
  basekit::Clock& clock_;
  basekit::Logger& log_;
  std::unique_ptr<dbuskit::Bus> bus_;
  std::unique_ptr<HciDevices> hci_;
  std::unique_ptr<Agent> agent_;

  mutable std::mutex mutex_;
  int default_id_ = -1;
  std::vector<int> ids_;
  int discoverable_time_ = kDiscoverablePeriod;
  bool always_discoverable_;
  bool secure_pairing_;
  std::string password_ = {};
  bool discoverable_ = false;
  std::uint64_t generation_ = 0;  // of the countdown that runs; a newer one supersedes it

  std::unique_ptr<dbuskit::Subscription> device_signals_;
  std::unique_ptr<dbuskit::Subscription> adapter_signals_;
  std::mutex countdowns_mutex_;
  std::vector<Countdown> countdowns_;
  std::vector<std::jthread> watchers_;  // last: stopped and joined before everything above goes
};

}  // namespace btwarden
