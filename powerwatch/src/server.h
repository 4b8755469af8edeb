#pragma once
// PowerwatchServer: the state of the power manager and its tasks.
//
//   receiver  reads the hardware daemon's autosend stream, hands the "input" readings to the table task
//   table     applies each reading to the level table
//   control   once a second: standby when the inputs have been quiet long enough, power-on when not
//   reset     applies the module's reported power to the table
//   reader    (NotificatorClient) follows the "Power" notifications
//   memory    (MemoryWatchdog, with memcheck) reboots the board on low memory while in standby
//
// Every wait runs on the given clock, so tests drive minutes of quiet in simulated time. The
// destructor stops every task.

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "confsections/amplifier.h"
#include "rpc/follower.h"
#include "src/boardhal.h"
#include "src/configuration.h"
#include "src/meminfo.h"
#include "src/notificator.h"
#include "src/standby.h"
#include "src/watchdog.h"

namespace powerwatch {

struct ServerSettings {
  std::string conf;                  // the settings file the rpcs rewrite
  std::string hal_address;           // the hardware daemon
  std::string notification_address;  // the configuration hub's notification service
  bool memcheck = false;
  int memlimit = 30;
  WatchdogSettings watchdog = {};
};

// What a client sends and reads: the contract's StandbyConfiguration.
struct StandbyConfiguration {
  bool Active = false;
  float DbThreshold = 0;
  std::int32_t TimeThreshold = 0;

  bool operator==(const StandbyConfiguration&) const = default;
};

class PowerwatchServer {
 public:
  // Builds the clients and the state and starts the tasks.
  PowerwatchServer(ServerSettings settings, ServiceConfiguration configuration, confsections::AmplifierStruct amplifier,
                   basekit::Logger& log, basekit::Clock& clock);
  ~PowerwatchServer();
  PowerwatchServer(const PowerwatchServer&) = delete;
  PowerwatchServer& operator=(const PowerwatchServer&) = delete;

  // The rpcs, without gRPC: the error's text is what the caller reads.
  basekit::Result<void> SetAutostandbyConfig(const StandbyConfiguration& request);
  StandbyConfiguration GetAutostandbyConfig() const;

  // The module's power as the last "Power" notification reported it.
  bool ModulePowerStatus() const { return notificator_.GetPowerStatus(); }
  const AutoStandby& Standby() const { return standby_; }
  const MemoryStatus& Memory() const { return memory_; }

  // Ends every task; safe to call more than once.
  void Stop();

 private:
  rpc::StreamOutcome ReceiverPass(grpc::ClientContext* context);
  void Tick();
  void AutoSendRoutine(std::stop_token stop);
  void ControlRoutine(std::stop_token stop);
  void ResetRoutine(std::stop_token stop);

  const ServerSettings settings_;
  const confsections::AmplifierStruct amplifier_;
  const bool no_module_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  std::stop_source stop_;  // ends the receiver's wait on the table task
  std::mutex set_mutex_;   // one SetAutostandbyConfig at a time, so the file holds what runs
  AutoStandby standby_;
  basekit::Channel<AutosendReading> input_autosend_chan_;  // no buffer: receiver to table task
  basekit::Channel<bool> reset_chan_;                      // no buffer: notification reader to reset task
  MemoryStatus memory_;
  BoardhalClient boardhal_;
  NotificatorClient notificator_;
  MemoryWatchdog watchdog_;
  bool receiver_opened_ = false;  // the receiver's own: whether a pass has run before
  std::unique_ptr<rpc::StreamFollower> receiver_;
  std::jthread table_task_;
  std::jthread control_task_;
  std::jthread reset_task_;
};

}  // namespace powerwatch
