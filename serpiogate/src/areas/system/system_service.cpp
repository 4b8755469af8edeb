#include "areas/system/system_service.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "areas/system/records.h"
#include "basekit/files.h"
#include "basekit/process.h"
#include "basekit/reboot_guard.h"
#include "basekit/text.h"
#include "frame/client.h"
#include "frame/numbers.h"
#include "handler.grpc.pb.h"
#include "jsontext/writer.h"
#include "ws/relay.h"

namespace serpiogate::system {
namespace {

using Stub = protofiles::NotificationService::Stub;

// The reboot program runs this long after the answer, so that the notification and the answer
// reach the browsers first.
constexpr auto kRebootDelay = std::chrono::seconds(2);

// The output of a program run from `argv`, or why it did not run to a good end ("exit status 1").
basekit::Result<std::string> Output(const std::vector<std::string>& argv) {
  auto ran = basekit::Run(argv);
  if (!ran) return std::unexpected(ran.error());
  if (auto status = ran->Status(); !status) return std::unexpected(status.error());
  return std::move(ran->out);
}

Notification ToRecord(const protofiles::Notification& n) {
  return {.MessageType = n.messagetype(),
          .Path = n.path(),
          .ValueType = n.valuetype(),
          .Value = n.value(),
          .Subsystem = n.subsystem(),
          .Priority = n.priority()};
}

protofiles::Notification SystemNotification(std::string type, std::string path, std::string value_type,
                                            std::string value, protofiles::Notification::Priorities priority) {
  protofiles::Notification n;
  n.set_messagetype(std::move(type));
  n.set_path(std::move(path));
  n.set_valuetype(std::move(value_type));
  n.set_value(std::move(value));
  n.set_subsystem("system");
  n.set_priority(priority);
  return n;
}

}  // namespace

// A reboot waiting for its moment; the service's end stops it before the program runs.
struct PendingReboot {
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::jthread task;
};

struct SystemService::Impl {
  BoardPaths board;
  std::unique_ptr<Stub> stub;
  std::mutex reboots_mutex;
  std::vector<PendingReboot> reboots;
  std::unique_ptr<StreamRelay<protofiles::Notification>> relay;  // last: stops first

  void Broadcast(const protofiles::Notification& n) {
    (void)UnaryCall(*stub, &Stub::BroadcastNotification, n);  // its result is not the caller's concern
  }

  void ScheduleReboot() {
    std::lock_guard lock(reboots_mutex);
    std::erase_if(reboots, [](const PendingReboot& r) { return r.done->load(); });
    PendingReboot reboot;
    reboot.task = std::jthread([program = board.reboot, done = reboot.done](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock wait(mutex);
      wake.wait_for(wait, stop, kRebootDelay, [] { return false; });
      // Tests set the guard's variable: the board's own program is never run there.
      if (!stop.stop_requested() && basekit::RebootProgramAllowed(program)) (void)basekit::Run({program});
      done->store(true);
    });
    reboots.push_back(std::move(reboot));
  }
};

SystemService::SystemService(BoardPaths board) : impl_(std::make_unique<Impl>()) { impl_->board = std::move(board); }

SystemService::~SystemService() {
  impl_->relay.reset();
  std::lock_guard lock(impl_->reboots_mutex);
  impl_->reboots.clear();  // each jthread is stopped and joined
}

basekit::Result<void> SystemService::Init() {
  auto channel = ConnectService("NOTIFICATION");
  if (!channel) return std::unexpected(channel.error());
  impl_->stub = protofiles::NotificationService::NewStub(*channel);
  return {};
}

void SystemService::RelayNotifications(WebsocketGateway& hub) {
  Stub* stub = impl_->stub.get();
  impl_->relay = std::make_unique<StreamRelay<protofiles::Notification>>(
      [stub](grpc::ClientContext* context) { return stub->OpenNotificationStream(context, protofiles::EmptyMessage()); },
      [](const protofiles::Notification& n) { return jsontext::Marshal(ToRecord(n)); }, hub,
      StreamRelay<protofiles::Notification>::Options{.stream_capacity = 32, .name = "OpenNotificationStream"});
}

basekit::Result<std::string> SystemService::GetConfiguration() {
  auto reply = UnaryCall(*impl_->stub, &Stub::GetConfiguration, protofiles::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return std::move(*reply->mutable_content());
}

void SystemService::Reboot() {
  impl_->Broadcast(SystemNotification("notification", "reboot", "bool", "true", protofiles::Notification::HIGH));
  impl_->ScheduleReboot();
}

basekit::Result<std::string> SystemService::GetTime() {
  auto out = Output({impl_->board.date});
  if (!out) return out;
  std::erase(*out, '\n');
  return out;
}

basekit::Result<float> SystemService::GetUptime() {
  auto text = basekit::ReadFile(impl_->board.uptime);
  if (!text) return std::unexpected(text.error());
  return HoursOfUptime(*text);
}

basekit::Result<std::string> SystemService::GetNtp() {
  auto text = basekit::ReadFile(impl_->board.ntp);
  if (!text) return std::unexpected(text.error());
  return NtpOfSettings(*text);
}

basekit::Result<void> SystemService::PutNtp(const std::string& servers) {
  // Replaced whole and atomically: the time service never reads a torn file.
  return basekit::Write(impl_->board.ntp, "[Time]\nNTP=" + servers, 0644);
}

basekit::Result<std::vector<std::string>> SystemService::GetTimezones() {
  auto out = Output({impl_->board.timedatectl, "list-timezones"});
  if (!out) return std::unexpected(out.error());
  return basekit::Split(basekit::Trim(*out), "\n");
}

basekit::Result<std::string> SystemService::GetTimezone() {
  auto out = Output({impl_->board.timedatectl, "status"});
  if (!out) return out;
  return TimezoneOfStatus(*out);
}

basekit::Result<std::string> SystemService::PutTimezone(const std::string& zone) {
  if (auto set = Output({impl_->board.timedatectl, "set-timezone", zone}); !set) return set;
  auto now = GetTimezone();
  if (!now) return now;
  impl_->Broadcast(SystemNotification("timezone", "timezone", "string", *now, protofiles::Notification::LOW));
  return now;
}

std::string TimezoneOfStatus(const std::string& status) {
  std::string zone = "unknown";
  for (const auto& line : basekit::Split(basekit::Trim(status), "\n")) {
    const std::string_view trimmed = basekit::Trim(line);
    if (basekit::ToLower(trimmed).find("time zone") == std::string::npos) continue;
    for (const auto& piece : basekit::Split(trimmed, " ")) {
      if (piece.find('/') != std::string::npos) {
        zone = piece;
        break;
      }
    }
  }
  return zone;
}

std::string NtpOfSettings(const std::string& settings) {
  for (const auto& line : basekit::Split(settings, "\n")) {
    if (line.starts_with("NTP=")) return line.substr(4);
  }
  return {};
}

basekit::Result<float> HoursOfUptime(const std::string& uptime) {
  const auto fields = basekit::Split(basekit::Trim(uptime), " ");
  auto seconds = ParseFloat64(fields.front());
  if (!seconds) return std::unexpected(seconds.error());
  return static_cast<float>(std::round(*seconds / 3600 * 100) / 100);
}

}  // namespace serpiogate::system
