#include "areas/healthdoc/healthdoc_service.h"

#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "frame/client.h"
#include "healthdoc.grpc.pb.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "ws/relay.h"

namespace serpiogate::healthdoc {
namespace {

namespace hd = ::healthdocproto;
using Stub = hd::HealthdocService::Stub;

constexpr std::size_t kStreamCapacity = 32;

template <class Req>
using Action = grpc::Status (Stub::*)(grpc::ClientContext*, const Req&, hd::EmptyMessage*);
using FlagGetter = grpc::Status (Stub::*)(grpc::ClientContext*, const hd::EmptyMessage&, hd::Boolean*);

hd::String Text(const std::string& value) {
  hd::String text;
  text.set_content(value);
  return text;
}

hd::Strings Texts(const std::vector<std::string>& values) {
  hd::Strings texts;
  for (const auto& value : values) texts.add_content(value);
  return texts;
}

EventNotification GrpcEventToEvent(const hd::Event& e) {
  return {.Id = e.id(), .Type = e.type(), .Name = e.name(), .Description = e.description(), .Date = e.date(),
          .Origin = e.origin(), .Serial = e.serial()};
}

std::vector<EventNotification> GrpcEventsToEvents(const hd::Events& events) {
  std::vector<EventNotification> out;
  out.reserve(events.events_size());
  for (const auto& event : events.events()) out.push_back(GrpcEventToEvent(event));
  return out;
}

SystemStatusNotification GrpcStatusToStatus(const hd::SystemStatusNotification& s) {
  return {.MemTotal = s.memtotal(), .MemUsed = s.memused(), .MemAvailable = s.memavailable(),
          .Cpu = {s.cpu().begin(), s.cpu().end()}, .DiskTotal = s.disktotal(), .DiskUsed = s.diskused(),
          .DiskAvailable = s.diskavailable()};
}

// The version of the first entry named `name` byte for byte; empty when none is.
std::string VersionOf(const hd::Versions& versions, const std::string& name) {
  auto entry = std::ranges::find(versions.items(), name, &hd::Versions::VersionInfo::name);
  return entry == versions.items().end() ? std::string() : entry->version();
}

}  // namespace

struct HealthdocService::Impl {
  std::unique_ptr<Stub> stub;
  std::unique_ptr<StreamRelay<hd::SystemStatusNotification>> system_status;
  std::unique_ptr<StreamRelay<hd::Event>> events;

  template <class Req>
  basekit::Result<void> Do(Action<Req> method, const Req& request) {
    auto reply = UnaryCall(*stub, method, request);
    if (!reply) return std::unexpected(reply.error());
    return {};
  }
  basekit::Result<bool> Flag(FlagGetter method) {
    auto reply = UnaryCall(*stub, method, hd::EmptyMessage());
    if (!reply) return std::unexpected(reply.error());
    return reply->content();
  }
  basekit::Result<std::string> ChangelogText() {
    auto reply = UnaryCall(*stub, &Stub::Changelog, hd::EmptyMessage());
    if (!reply) return std::unexpected(reply.error());
    return reply->content();
  }
};

HealthdocService::HealthdocService() : impl_(std::make_unique<Impl>()) {}

HealthdocService::~HealthdocService() {
  impl_->events.reset();
  impl_->system_status.reset();
}

basekit::Result<void> HealthdocService::Init() {
  auto channel = ConnectService("HEALTHDOC");
  if (!channel) return std::unexpected(channel.error());
  impl_->stub = hd::HealthdocService::NewStub(*channel);
  return {};
}

void HealthdocService::RelaySystemStatus(WebsocketGateway& hub) {
  auto* stub = impl_->stub.get();
  using Relay = StreamRelay<hd::SystemStatusNotification>;
  impl_->system_status = std::make_unique<Relay>(
      [stub](grpc::ClientContext* context) { return stub->SystemStatusStream(context, hd::EmptyMessage()); },
      [](const hd::SystemStatusNotification& sample) { return jsontext::Marshal(GrpcStatusToStatus(sample)); }, hub,
      Relay::Options{.stream_capacity = kStreamCapacity, .name = "SystemStatusStream"});
}

void HealthdocService::RelayEvents(WebsocketGateway& hub) {
  auto* stub = impl_->stub.get();
  using Relay = StreamRelay<hd::Event>;
  impl_->events = std::make_unique<Relay>(
      [stub](grpc::ClientContext* context) { return stub->EventStream(context, hd::EmptyMessage()); },
      [](const hd::Event& event) { return jsontext::Marshal(GrpcEventToEvent(event)); }, hub,
      Relay::Options{.stream_capacity = kStreamCapacity, .name = "EventStream"});
}

// ---- Events of the device and of the monitored devices -------------------------------------------

basekit::Result<HealthdocEventsResponse> HealthdocService::GetEvents() {
  auto reply = UnaryCall(*impl_->stub, &Stub::GetEvents, hd::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return HealthdocEventsResponse{GrpcEventsToEvents(*reply)};
}

basekit::Result<void> HealthdocService::DeleteEvents(const std::string& id) {
  if (id.empty()) return impl_->Do(&Stub::DeleteEvents, hd::EmptyMessage());
  return impl_->Do(&Stub::DeleteEvent, Text(id));
}

basekit::Result<std::vector<EventNotification>> HealthdocService::GetMonitorEvents(
    const std::vector<std::string>& serials) {
  auto reply = UnaryCall(*impl_->stub, &Stub::MonitorGetEvents, Texts(serials));
  if (!reply) return std::unexpected(reply.error());
  return GrpcEventsToEvents(*reply);
}

basekit::Result<void> HealthdocService::MonitorDeleteEvent(const std::string& id) {
  return impl_->Do(&Stub::MonitorDeleteEvent, Text(id));
}

basekit::Result<void> HealthdocService::MonitorDeleteEvents(const std::vector<std::string>& serials) {
  return impl_->Do(&Stub::MonitorDeleteEvents, Texts(serials));
}

// ---- The session logger ----------------------------------------------------------------------------

basekit::Result<HealthdocLoggerResponse> HealthdocService::GetLoggerStatus() {
  auto reply = UnaryCall(*impl_->stub, &Stub::GetLoggerStatus, hd::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return HealthdocLoggerResponse{reply->running(), reply->instance()};
}

basekit::Result<void> HealthdocService::StartLogger(const LoggerSessionParametersDto& session) {
  hd::LogConfiguration request;
  request.set_name(session.Name);
  request.set_tick(session.Tick);
  return impl_->Do(&Stub::StartLogger, request);
}

basekit::Result<void> HealthdocService::StopLogger() { return impl_->Do(&Stub::StopLogger, hd::EmptyMessage()); }

basekit::Result<std::vector<HealthdocLogResponse>> HealthdocService::GetLogs() {
  auto reply = UnaryCall(*impl_->stub, &Stub::GetLogs, hd::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  std::vector<HealthdocLogResponse> logs;
  logs.reserve(reply->logs_size());
  for (const auto& log : reply->logs()) logs.push_back({log.path(), log.name(), log.content()});
  return logs;
}

basekit::Result<void> HealthdocService::DeleteLogs() { return impl_->Do(&Stub::DeleteLogs, hd::EmptyMessage()); }

// ---- Units, versions, environment, change log, health, party mode ----------------------------------

basekit::Result<void> HealthdocService::SystemdCommand(const std::string& unit, const std::string& action) {
  hd::SystemdRequest request;
  request.set_service(unit);
  request.set_action(action);
  return impl_->Do(&Stub::SystemdCommand, request);
}

basekit::Result<hd::Units> HealthdocService::AllUnits() {
  return UnaryCall(*impl_->stub, &Stub::AllUnits, hd::EmptyMessage());
}

basekit::Result<hd::Units> HealthdocService::InternalUnits() {
  return UnaryCall(*impl_->stub, &Stub::InternalUnits, hd::EmptyMessage());
}

basekit::Result<hd::Versions> HealthdocService::InternalVersions() {
  return UnaryCall(*impl_->stub, &Stub::InternalVersions, hd::EmptyMessage());
}

basekit::Result<hd::Environ> HealthdocService::Environment() {
  return UnaryCall(*impl_->stub, &Stub::Environment, hd::EmptyMessage());
}

basekit::Result<bool> HealthdocService::SystemState() { return impl_->Flag(&Stub::SystemState); }
basekit::Result<bool> HealthdocService::GetPartyMode() { return impl_->Flag(&Stub::GetPartyMode); }

basekit::Result<void> HealthdocService::SetPartyMode(bool on) {
  hd::Boolean request;
  request.set_content(on);
  return impl_->Do(&Stub::SetPartyMode, request);
}

basekit::Result<nlohmann::json> HealthdocService::GetChangelog() {
  auto text = impl_->ChangelogText();
  if (!text) return std::unexpected(text.error());
  return jsontext::Parse(*text);
}

// ---- Whole records of the second route form ----------------------------------------------------------

basekit::Result<bool> HealthdocService::GetHealthdoc_v2() {
  auto reply = UnaryCall(*impl_->stub, &Stub::HealthCheck, hd::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return reply->content() == "true";
}

basekit::Result<std::vector<EnvironmentVariableResponse>> HealthdocService::GetHealthdocEnv_v2() {
  auto reply = Environment();
  if (!reply) return std::unexpected(reply.error());
  std::vector<EnvironmentVariableResponse> variables;
  variables.reserve(reply->variables_size());
  for (const auto& variable : reply->variables()) variables.push_back({variable.key(), variable.value()});
  return variables;
}

basekit::Result<ReleaseNotesResponse> HealthdocService::GetReleaseNotes_v2() {
  auto text = impl_->ChangelogText();
  if (!text) return std::unexpected(text.error());
  ReleaseNotesResponse notes;
  if (auto decoded = jsontext::Unmarshal(*text, notes); !decoded) return std::unexpected(decoded.error());
  return notes;
}

basekit::Result<std::vector<SystemdServiceResponse>> HealthdocService::GetHealthdocServices_v2(
    const std::string& type) {
  // Without versions the units are still listed.
  const hd::Versions versions = InternalVersions().value_or(hd::Versions());
  auto units = type == "internal" ? InternalUnits() : AllUnits();
  if (!units) return std::unexpected(units.error());
  std::vector<SystemdServiceResponse> services;
  services.reserve(units->items_size());
  for (const auto& unit : units->items()) {
    services.push_back({.Name = unit.name(), .Path = unit.path(), .JobId = unit.jobid(),
                        .ActiveState = unit.activestate(), .Version = VersionOf(versions, unit.name())});
  }
  return services;
}

}  // namespace serpiogate::healthdoc
