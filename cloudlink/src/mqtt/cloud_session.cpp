#include "mqtt/cloud_session.h"

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "bootstrap/bootstrap_manager.h"
#include "commands/remote_commands.h"
#include "config/settings.h"
#include "desired/desired_state.h"
#include "reports/heartbeat.h"
#include "sections/readers.h"
#include "shadow/accepted.h"
#include "shadow/document.h"
#include "tls/key_pair.h"

namespace cloudlink {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kDocumentLimit = 8192;

}  // namespace

CloudSession::CloudSession(BootstrapManager& bootstrap, SettingsHandler& settings, SectionReaders& readers,
                           basekit::Logger& log, basekit::Clock& clock, CloudSessionOptions options)
    : settings_(settings),
      log_(log),
      clock_(clock),
      options_(std::move(options)),
      prefix_(bootstrap.Reply().ShadowPrefix),
      broker_{.Address = bootstrap.Reply().BrokerHostname, .Port = bootstrap.Reply().BrokerPort},
      telemetry_("cloud", clock, options_.telemetry_path),
      throttle_(clock) {
  (void)readers;
}

basekit::Result<std::shared_ptr<CloudSession>> CloudSession::Make(BootstrapManager& bootstrap,
                                                                  SettingsHandler& settings, SectionReaders& readers,
                                                                  basekit::Logger& log, basekit::Clock& clock,
                                                                  CloudSessionOptions options) {
  const BootstrapReply reply = bootstrap.Reply();
  if (auto pair = ParseKeyPair(reply.Certificate, reply.PrivateKey); !pair) {
    log.Error("Cannot parse X509 key pair : %+v", pair.error());
    return basekit::Fail(pair.error());
  }
  std::shared_ptr<CloudSession> session(new CloudSession(bootstrap, settings, readers, log, clock, options));
  CloudSession* self = session.get();
  auto connection = MqttConnection::Make(
      {.host = reply.BrokerHostname,
       .port = reply.BrokerPort,
       .client_id = reply.ClientID,
       .certificate_pem = reply.Certificate,
       .key_pem = reply.PrivateKey,
       .trust_anchors = options.trust_anchors},
      {.on_connected = [self] { self->OnConnected(); },
       .on_lost = [self](const std::string& cause) { self->OnLost(cause); },
       .on_message = [self](const std::string& topic, const std::string& payload) { self->OnMessage(topic, payload); },
       .on_attempt = [self] { self->telemetry_.OnConnection(); }},
      log, clock);
  if (!connection) {
    log.Error("Cannot parse X509 key pair : %+v", connection.error());
    return basekit::Fail(connection.error());
  }
  session->connection_ = std::move(*connection);

  session->services_ = MakeCloudServices(settings, readers, log, clock, options.reboot_program);
  CloudServices& services = session->services_;
  session->reports_ = std::make_unique<StateReports>(
      readers, settings, services, bootstrap.Serial(),
      [self](const std::string& text) { self->Publish(self->prefix_ + "/update", text); }, log, clock);
  session->commands_ = std::make_unique<RemoteCommands>(
      services, settings, [self](const std::string& text) { self->Publish(self->prefix_ + "/update", text); },
      [self] { self->SendStateReport(false, {}); }, log, clock);
  session->reports_->SetCommands(session->commands_.get());
  session->desired_state_ = std::make_unique<DesiredState>(
      services, readers, settings, *session->commands_,
      [self] { return self->reports_->PreviousOutputConfiguration(); }, log);
  session->desired_.store(session->desired_state_.get());
  session->Start();
  return session;
}

CloudSession::~CloudSession() { Stop(); }

void CloudSession::Start() {
  const bool heartbeat = settings_.GetHeartbeat();
  notifier_task_ = std::jthread([this](std::stop_token stop) { NotifierLoop(stop); });
  report_task_ = std::jthread([this](std::stop_token stop) { ReportRoutine(stop); });
  commands_->Start();
  notification_task_ = std::jthread([this](std::stop_token stop) { NotificationReceiverRoutine(stop); });
  if (heartbeat) heartbeat_task_ = std::jthread([this](std::stop_token stop) { HeartbeatRoutine(stop); });
}

void CloudSession::Stop() {
  // First, so that a message handler waiting to hand a command over is let go.
  if (commands_) commands_->Stop();
  for (std::jthread* task : {&heartbeat_task_, &notification_task_, &report_task_}) {
    if (task->joinable()) {
      task->request_stop();
      task->join();
    }
  }
  if (connection_) connection_->Stop();
  if (notifier_task_.joinable()) {
    notifier_task_.request_stop();
    notify_ready_.notify_all();
    notifier_task_.join();
  }
}

bool CloudSession::IsConnected() const { return connection_ && connection_->IsConnected(); }

TelemetryFigures CloudSession::Telemetry() const { return telemetry_.Figures(); }

void CloudSession::SendFullReport() { SendStateReport(false, {}); }

void CloudSession::SendStateReport(bool diff, const ReportErrors& errors) {
  reports_->SendStateReport(diff, errors);
}

basekit::Result<void> CloudSession::Connect() {
  log_.Info("Connect function called");
  auto first = connection_->Connect();
  if (!first) log_.Error("Cannot obtain token for broker %s:%d : %+v", broker_.Address, broker_.Port, first.error());
  return first;
}

void CloudSession::Publish(const std::string& topic, const std::string& payload) {
  telemetry_.OnMessageSent(static_cast<std::int64_t>(payload.size()));
  log_.Info("Publishing to %s, payload size %.2f kB", topic, static_cast<double>(payload.size()) / 1024.0);
  if (payload.size() > kDocumentLimit) log_.Error("Message size exceeds 8kB, the message will be rejected by the broker");
  if (auto sent = connection_->Publish(topic, payload); !sent) {
    log_.Debug("Message to %s lost : %+v", topic, sent.error());
  }
}

void CloudSession::OnConnected() {
  log_.Debug("OnConnect callback");
  for (const char* suffix : {"/get", "/update/accepted", "/update/rejected"}) {
    const std::string topic = prefix_ + suffix;
    if (auto subscribed = connection_->Subscribe(topic); !subscribed) {
      log_.Error("Cannot subscribe to topic %s", topic);
    }
  }
  if (DesiredStateHandler* handler = desired_.load()) handler->OnConnected();
  NotifyConnection(true);
}

void CloudSession::OnLost(const std::string& cause) {
  log_.Debug("OnConnectionLost callback");
  log_.Warning("Connection lost : %+v", cause);
  NotifyConnection(false);
}

void CloudSession::OnMessage(const std::string& topic, const std::string& payload) {
  log_.Info("Received message on topic %s", topic);
  telemetry_.OnMessageReceived(static_cast<std::int64_t>(payload.size()));
  if (topic == prefix_ + "/update/accepted") {
    OnUpdateAccepted(payload);
  } else if (topic == prefix_ + "/update/rejected") {
    OnUpdateRejected(payload);
  } else if (topic == prefix_ + "/get") {
    log_.Info("Nope");
  }
}

void CloudSession::OnUpdateAccepted(const std::string& payload) {
  const AcceptedMessage message = ReadAccepted(payload);
  log_.Info("Received message on %s/update/accepted, reported : %t, desired : %t", prefix_, message.reported,
            message.desired);
  if (message.reported) log_.Info("Broker accepted previous status update (ID=%+v)", 0);
  if (message.desired) {
    ReportErrors errors;
    if (DesiredStateHandler* handler = desired_.load()) errors = handler->ApplyRequestedState(message.desired_text);
    SendStateReport(true, errors);
  }
  if (!message.has_state) SendStateReport(false, {});
}

void CloudSession::OnUpdateRejected(const std::string& payload) {
  log_.Error("Broker rejected a report message (ID=%+v)", 0);
  log_.Debug("Rejected message : %s", payload);
}

void CloudSession::NotifyConnection(bool connected) {
  {
    std::lock_guard lock(notify_mutex_);
    notifications_.push_back(connected);
  }
  notify_ready_.notify_one();
}

void CloudSession::NotifierLoop(std::stop_token stop) {
  while (true) {
    bool connected = false;
    {
      std::unique_lock lock(notify_mutex_);
      if (!notify_ready_.wait(lock, stop, [this] { return !notifications_.empty(); })) return;
      connected = notifications_.front();
      notifications_.pop_front();
    }
    (void)services_.notificator->SendNotification({
        .MessageType = "cloudlink",
        .Path = "connection",
        .ValueType = "Object",
        .Value = connected ? "{\"IsConnected\": true}" : "{\"IsConnected\": false}",
        .Subsystem = "CLOUDLINK",
        .Priority = Notification::Level::kMid,
    });
  }
}

void CloudSession::HeartbeatRoutine(std::stop_token stop) {
  RunHeartbeat(settings_, clock_, log_, [this](const std::string& document) { Publish(prefix_ + "/update", document); },
               stop);
}

void CloudSession::ReportRoutine(std::stop_token stop) {
  do {
    log_.Info("Sending state report ...");
    SendStateReport(true, {});
  } while (clock_.SleepFor(std::chrono::seconds(settings_.GetReportInterval()), stop));
}

void CloudSession::NotificationReceiverRoutine(std::stop_token stop) {
  RunNotificationReceiver(*services_.notificator, throttle_, clock_, log_, [this] {
    log_.Debug("Sending state after notification");
    SendStateReport(true, {});
  }, stop);
}

}  // namespace cloudlink
