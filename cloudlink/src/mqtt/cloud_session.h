#pragma once
// The cloud session: after a successful bootstrap, the MQTT connection to the broker with the
// device's identity, the clients of the other daemons the reports read, and the cloud tasks. It
// subscribes to the shadow's topics on every connection, tells the other programs through the
// notification service when it connects and loses the connection, dispatches the shadow's messages
// and publishes every outgoing document.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "bootstrap/broker.h"
#include "mqtt/cloud_services.h"
#include "mqtt/connection.h"
#include "reports/notification_receiver.h"
#include "reports/state_report.h"
#include "service/cloud_client.h"
#include "telemetry/statistics.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

class BootstrapManager;
class DesiredState;
class RemoteCommands;
class SectionReaders;
class SettingsHandler;

// The desired state and the commands of the cloud; filled by the desired-state machinery.
class DesiredStateHandler {
 public:
  virtual ~DesiredStateHandler() = default;
  // At every connection, after the subscriptions.
  virtual void OnConnected() {}
  // The JSON text of `state.desired`; returns the errors by key for the next diff report.
  virtual ReportErrors ApplyRequestedState(const std::string& desired) = 0;
};

struct CloudSessionOptions {
  std::string trust_anchors;                             // the broker's certificate must chain to these
  std::string telemetry_path = std::string(kTelemetryPath);
  std::string reboot_program = "/usr/bin/umount-and-reboot.sh";
};

class CloudSession final : public CloudClient {
 public:
  // Fails when the bootstrap's certificate and key are unusable ("Cannot parse X509 key pair :
  // %+v"). Ends the process when the platform or the network client cannot be had, as the
  // start-up does for its own fatal errors. Starts the tasks before any connection exists.
  static basekit::Result<std::shared_ptr<CloudSession>> Make(BootstrapManager& bootstrap, SettingsHandler& settings,
                                                             SectionReaders& readers, basekit::Logger& log,
                                                             basekit::Clock& clock, CloudSessionOptions options);
  ~CloudSession() override;

  bool IsConnected() const override;
  TelemetryFigures Telemetry() const override;
  void SendFullReport() override;
  basekit::Result<void> Connect() override;

  // Counts, logs and publishes on `topic`, QoS 0, not retained; lost when unconnected.
  void Publish(const std::string& topic, const std::string& payload);
  const std::string& ShadowPrefix() const { return prefix_; }
  CloudServices& Services() { return services_; }

  StateReports& Reports() { return *reports_; }
  RemoteCommands& Commands() { return *commands_; }
  // In place of the session's own desired-state application.
  void SetDesiredStateHandler(DesiredStateHandler* handler) { desired_.store(handler); }

  // Stops the tasks and disconnects; for the program's SIGTERM.
  void Stop();

 private:
  CloudSession(BootstrapManager& bootstrap, SettingsHandler& settings, SectionReaders& readers, basekit::Logger& log,
               basekit::Clock& clock, CloudSessionOptions options);

  void Start();
  void OnConnected();
  void OnLost(const std::string& cause);
  void OnMessage(const std::string& topic, const std::string& payload);
  void OnUpdateAccepted(const std::string& payload);
  void OnUpdateRejected(const std::string& payload);
  void SendStateReport(bool diff, const ReportErrors& errors);
  void NotifyConnection(bool connected);
  void NotifierLoop(std::stop_token stop);
  void HeartbeatRoutine(std::stop_token stop);
  void ReportRoutine(std::stop_token stop);
  void NotificationReceiverRoutine(std::stop_token stop);

  SettingsHandler& settings_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  const CloudSessionOptions options_;
  const std::string prefix_;
  Broker broker_;
  Statistics telemetry_;
  CloudServices services_;
  std::unique_ptr<StateReports> reports_;
  std::unique_ptr<RemoteCommands> commands_;
  std::unique_ptr<DesiredState> desired_state_;
  std::atomic<DesiredStateHandler*> desired_{nullptr};
  std::unique_ptr<MqttConnection> connection_;

  std::mutex notify_mutex_;
  std::condition_variable_any notify_ready_;
  std::deque<bool> notifications_;  // connection flags to send, in order

  NotificationThrottle throttle_;  // the notification receiver's only

  std::jthread notifier_task_;
  std::jthread report_task_;
  std::jthread notification_task_;
  std::jthread heartbeat_task_;
};

}  // namespace cloudlink
