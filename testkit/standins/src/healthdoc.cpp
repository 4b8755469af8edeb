#include "standins/healthdoc.h"

#include <algorithm>
#include <array>

#include "basekit/format.h"
#include "serve.h"

namespace standins {
namespace {

using namespace healthdocproto;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/healthdocproto.HealthdocService/";
constexpr std::array<std::string_view, 6> kActions = {"start", "stop", "restart", "enable", "disable", "reload"};

Healthdoc::State Defaults() {
  Healthdoc::State state;
  state.changelog = R"({"Tag":"1.0.0","Date":"2026-01-01","Notes":["First release"]})";
  for (const char* name : {"confhub.service", "itemstore.service", "ssh.service"}) {
    Units::UnitInfo& unit = state.units.emplace_back();
    unit.set_name(name);
    std::string escaped = name;
    escaped.replace(escaped.find('.'), 1, "_2e");
    unit.set_path("/org/freedesktop/systemd1/unit/" + escaped);
    unit.set_activestate("active");
  }
  for (const char* name : {"confhub.service", "itemstore.service"}) {
    state.internal.emplace_back(name);
    Versions::VersionInfo& version = state.internal_versions.emplace_back();
    version.set_name(name);
    version.set_version("1.0.0");
  }
  EnvironmentVariable& path = state.environment.emplace_back();
  path.set_key("PATH");
  path.set_value("/usr/sbin:/usr/bin:/sbin:/bin");
  return state;
}

EmptyMessage Empty() { return {}; }

Boolean Flag(bool value) {
  Boolean flag;
  flag.set_content(value);
  return flag;
}

String Text(const std::string& value) {
  String text;
  text.set_content(value);
  return text;
}

Versions VersionList(const std::vector<Versions::VersionInfo>& items) {
  Versions versions;
  for (const auto& item : items) *versions.add_items() = item;
  return versions;
}

Events EventList(const std::vector<Event>& events, const std::function<bool(const Event&)>& keep) {
  Events list;
  for (const auto& event : events) {
    if (keep(event)) *list.add_events() = event;
  }
  return list;
}

bool Listed(const Strings& serials, const Event& event) {
  return std::ranges::find(serials.content(), event.serial()) != serials.content().end();
}

// Removes the event `id` from `events`; false when it is not there.
bool Remove(std::vector<Event>& events, const std::string& id) {
  return std::erase_if(events, [&](const Event& event) { return event.id() == id; }) > 0;
}

}  // namespace

Healthdoc::Healthdoc(const std::string& address) : state_(Defaults()), fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<EmptyMessage, Boolean>("SystemState", [](State& s, const EmptyMessage&) { return Flag(s.system_state); });
  serve.On<SystemdRequest, EmptyMessage>(
      "SystemdCommand", [](State& s, const SystemdRequest& request) -> Answer<EmptyMessage> {
        if (std::ranges::find(kActions, request.action()) == kActions.end()) {
          return Refuse(basekit::Format("unknown action %q", request.action()));
        }
        auto unit = std::ranges::find(s.units, request.service(), &Units::UnitInfo::name);
        if (unit == s.units.end()) return Refuse(basekit::Format("unit %s not found", request.service()));
        if (request.action() == "stop") {
          unit->set_activestate("inactive");
        } else if (request.action() != "enable" && request.action() != "disable") {
          unit->set_activestate("active");
        }
        return Empty();
      });
  serve.On<EmptyMessage, Units>("AllUnits", [](State& s, const EmptyMessage&) {
    Units units;
    for (const auto& unit : s.units) *units.add_items() = unit;
    return units;
  });
  serve.On<EmptyMessage, Units>("InternalUnits", [](State& s, const EmptyMessage&) {
    Units units;
    for (const auto& unit : s.units) {
      if (std::ranges::find(s.internal, unit.name()) != s.internal.end()) *units.add_items() = unit;
    }
    return units;
  });
  serve.On<EmptyMessage, Versions>("InternalVersions",
                                   [](State& s, const EmptyMessage&) { return VersionList(s.internal_versions); });
  serve.On<EmptyMessage, Versions>("ScriptVersions",
                                   [](State& s, const EmptyMessage&) { return VersionList(s.script_versions); });
  serve.On<EmptyMessage, Environ>("Environment", [](State& s, const EmptyMessage&) {
    Environ environ;
    for (const auto& variable : s.environment) *environ.add_variables() = variable;
    return environ;
  });
  serve.On<EmptyMessage, String>("HealthCheck", [](State& s, const EmptyMessage&) { return Text(s.health); });
  serve.On<EmptyMessage, String>("Changelog", [](State& s, const EmptyMessage&) { return Text(s.changelog); });
  serve.On<Boolean, EmptyMessage>("SetPartyMode", [](State& s, const Boolean& on) {
    s.party_mode = on.content();
    return Empty();
  });
  serve.On<EmptyMessage, Boolean>("GetPartyMode", [](State& s, const EmptyMessage&) { return Flag(s.party_mode); });

  serve.On<LogConfiguration, EmptyMessage>(
      "StartLogger", [](State& s, const LogConfiguration& session) -> Answer<EmptyMessage> {
        if (s.logger_running) return Refuse(basekit::Format("logger %s is already running", s.logger.name()));
        s.logger_running = true;
        s.logger = session;
        return Empty();
      });
  serve.On<EmptyMessage, EmptyMessage>("StopLogger", [](State& s, const EmptyMessage&) -> Answer<EmptyMessage> {
    if (!s.logger_running) return Refuse("no logger is running");
    Log& log = s.logs.emplace_back();
    log.set_path("/data/log/" + s.logger.name() + ".log");
    log.set_name(s.logger.name());
    s.logger_running = false;
    s.logger.Clear();
    return Empty();
  });
  serve.On<EmptyMessage, Logs>("GetLogs", [](State& s, const EmptyMessage&) {
    Logs logs;
    for (const auto& log : s.logs) *logs.add_logs() = log;
    return logs;
  });
  serve.On<EmptyMessage, EmptyMessage>("DeleteLogs", [](State& s, const EmptyMessage&) {
    s.logs.clear();
    return Empty();
  });
  serve.On<EmptyMessage, LoggerStatus>("GetLoggerStatus", [](State& s, const EmptyMessage&) {
    LoggerStatus status;
    status.set_running(s.logger_running);
    status.set_instance(s.logger.name());
    return status;
  });

  serve.On<EmptyMessage, Events>("GetEvents", [](State& s, const EmptyMessage&) {
    return EventList(s.events, [](const Event&) { return true; });
  });
  auto delete_one = [&](std::string_view name, std::vector<Event> State::*list) {
    serve.On<String, EmptyMessage>(name, [list](State& s, const String& id) -> Answer<EmptyMessage> {
      if (!Remove(s.*list, id.content())) return Refuse(basekit::Format("event %s not found", id.content()));
      return Empty();
    });
  };
  delete_one("DeleteEvent", &State::events);
  delete_one("MonitorDeleteEvent", &State::monitored);
  serve.On<EmptyMessage, EmptyMessage>("DeleteEvents", [](State& s, const EmptyMessage&) {
    s.events.clear();
    return Empty();
  });
  serve.On<Strings, Events>("MonitorGetEvents", [](State& s, const Strings& serials) {
    return EventList(s.monitored, [&](const Event& event) { return Listed(serials, event); });
  });
  serve.On<Strings, EmptyMessage>("MonitorDeleteEvents", [](State& s, const Strings& serials) {
    std::erase_if(s.monitored, [&](const Event& event) { return Listed(serials, event); });
    return Empty();
  });
}

Healthdoc::State Healthdoc::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Healthdoc::Edit(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

void Healthdoc::AddEvent(const Event& event) {
  {
    std::lock_guard lock(mutex_);
    state_.events.push_back(event);
  }
  fake_.Push(std::string(kService) + "EventStream", event);
}

void Healthdoc::PushStatus(const SystemStatusNotification& sample) {
  fake_.Push(std::string(kService) + "SystemStatusStream", sample);
}

}  // namespace standins
