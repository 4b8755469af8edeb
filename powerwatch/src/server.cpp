#include "src/server.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "basekit/text.h"
#include "rpc/status.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;

// The meter whose readings the rule watches: the first input channel. Parameter1 carries the
// channel and Parameter2 the table, as the hardware daemon's contract has them.
constexpr const char* kAutosendChannel = "CHL001";
constexpr const char* kAutosendTable = "INPUT";

constexpr auto kAutosendRetry = 10s;
constexpr auto kControlPeriod = 1s;

}  // namespace

PowerwatchServer::PowerwatchServer(ServerSettings settings, ServiceConfiguration configuration,
                                   confsections::AmplifierStruct amplifier, basekit::Logger& log, basekit::Clock& clock)
    : settings_(std::move(settings)),
      amplifier_(std::move(amplifier)),
      no_module_(HasNoModule(amplifier_)),
      log_(log),
      clock_(clock),
      standby_(configuration, clock),
      memory_(settings_.watchdog.meminfo, settings_.memlimit, log),
      boardhal_(settings_.hal_address, log),
      // Without a module no reset task runs; the reader then keeps the power state and queues nothing.
      notificator_(settings_.notification_address, no_module_ ? nullptr : &reset_chan_, log, clock),
      watchdog_(settings_.watchdog, memory_, [this] { return notificator_.GetPowerStatus(); }, log, clock) {
  (void)boardhal_.StartAutosend(kAutosendChannel, kAutosendTable);  // a failure is logged; the stream still runs

  if (no_module_) {
    log_.Info("this device has no amplifier modules");
    standby_.SetActive(false);  // in memory only: the settings file keeps what the user stored
  } else {
    standby_.Fill(amplifier_.InChannels);
    log_.Debug("starting autosend receiver routine ...");
    receiver_ = std::make_unique<rpc::StreamFollower>(
        [this](grpc::ClientContext* context) { return ReceiverPass(context); },
        rpc::FollowOptions{.name = "autosend stream", .retry_delay = kAutosendRetry, .log = nullptr, .clock = &clock_});
    table_task_ = std::jthread([this](std::stop_token stop) { AutoSendRoutine(std::move(stop)); });
    control_task_ = std::jthread([this](std::stop_token stop) { ControlRoutine(std::move(stop)); });
    reset_task_ = std::jthread([this](std::stop_token stop) { ResetRoutine(std::move(stop)); });
  }
  if (settings_.memcheck) watchdog_.Start();
}

PowerwatchServer::~PowerwatchServer() { Stop(); }

void PowerwatchServer::Stop() {
  stop_.request_stop();
  if (receiver_) receiver_->Stop();
  notificator_.Stop();
  watchdog_.Stop();
  for (std::jthread* task : {&table_task_, &control_task_, &reset_task_}) {
    task->request_stop();
    if (task->joinable()) task->join();
  }
}

rpc::StreamOutcome PowerwatchServer::ReceiverPass(grpc::ClientContext* context) {
  if (receiver_opened_) {
    boardhal_.RefreshConnection();
    // A hardware daemon that restarted has forgotten which readings to send.
    (void)boardhal_.StartAutosend(kAutosendChannel, kAutosendTable);
  }
  receiver_opened_ = true;
  std::size_t readings = 0;
  const grpc::Status status = boardhal_.ReadAutosend(
      context,
      [this](AutosendReading reading) {
        if (basekit::EqualFold(reading.Table, "input")) input_autosend_chan_.Send(std::move(reading), stop_.get_token());
      },
      &readings);
  if (stop_.stop_requested()) return rpc::StreamOutcome::Ended();
  const rpc::StreamOutcome outcome = rpc::Classify(status, readings);
  if (outcome.kind == rpc::StreamOutcome::Kind::kEnded && !status.ok()) {
    log_.Error("cannot read autosend data : %+v", rpc::StatusText(status));
  }
  log_.Warning("autosend stream closed, trying to restore connection in 10 sec");
  // Reported as a failed open so that the follower waits its delay before the next pass, also after
  // a stream that ran and ended.
  return rpc::StreamOutcome::OpenFailed(rpc::StatusText(status));
}

void PowerwatchServer::AutoSendRoutine(std::stop_token stop) {
  log_.Info("started autostandby routine");
  for (;;) {
    auto reading = input_autosend_chan_.Receive(stop);
    if (!reading) return;
    standby_.OnReading(*reading);
  }
}

void PowerwatchServer::ControlRoutine(std::stop_token stop) {
  log_.Info("started ControlRoutine ...");
  for (auto next = clock_.Now() + kControlPeriod; clock_.SleepUntil(next, stop); next += kControlPeriod) {
    Tick();
    // Ticks missed while a call hung are dropped, not made in a burst.
    if (const auto now = clock_.Now(); next + kControlPeriod <= now) next = now;
  }
}

void PowerwatchServer::Tick() {
  switch (standby_.Decide(notificator_.GetPowerStatus())) {
    case Action::kStandby:
      log_.Info("setting amplifier module on standby");
      if (auto set = boardhal_.SetAmplifierPowerStatus(false); !set) {
        log_.Error("error setting amplifier module in standby: %+v ", set.error());
      }
      break;
    case Action::kWake:
      log_.Info("waking up amplifier module");
      if (auto set = boardhal_.SetAmplifierPowerStatus(true); !set) {
        log_.Error("error waking up amplifier module: %+v ", set.error());
      }
      break;
    case Action::kNone:
      break;
  }
}

void PowerwatchServer::ResetRoutine(std::stop_token stop) {
  for (;;) {
    auto module_on = reset_chan_.Receive(stop);
    if (!module_on) return;
    log_.Debug("received reset signal");
    standby_.OnReset(*module_on);
    log_.Debug("reset finished");
  }
}

basekit::Result<void> PowerwatchServer::SetAutostandbyConfig(const StandbyConfiguration& request) {
  std::lock_guard lock(set_mutex_);
  if (no_module_) return basekit::Fail(basekit::Format("no amplifier module : %s", amplifier_.Module1));
  // Written so that a value that is not a number fails as well.
  if (!(request.DbThreshold > -100 && request.DbThreshold < 0)) {
    return basekit::Fail("out-of-bounds dB threshold (must be > -100 and < 0)");
  }
  // The value is in minutes, 1 to 600 included, as the settings file and the gateway have it.
  if (request.TimeThreshold < 1 || request.TimeThreshold > 600) {
    return basekit::Fail("out-of-bounds time threshold (must be > 1 second and < 10 minutes)");
  }
  standby_.SetConfiguration(
      {.Active = request.Active, .SignalThreshold = request.DbThreshold, .ActivationTime = request.TimeThreshold});

  if (!request.Active) {
    const auto on = boardhal_.GetAmplifierPowerStatus();
    if (!on || !*on) {
      log_.Info("autostandby disabled, powering up amplifier module");
      if (auto set = boardhal_.SetAmplifierPowerStatus(true); !set) {
        log_.Error("error powering up amplifier module : %+v", set.error());
      }
    }
  }
  return standby_.Configuration().Write(settings_.conf);
}

StandbyConfiguration PowerwatchServer::GetAutostandbyConfig() const {
  const AutoStandbyConfig rule = standby_.Configuration().Autostandby;
  const auto minutes = std::clamp<std::int64_t>(rule.ActivationTime, std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max());
  return {.Active = rule.Active, .DbThreshold = rule.SignalThreshold, .TimeThreshold = static_cast<std::int32_t>(minutes)};
}

}  // namespace powerwatch
