#include "areas/healthdoc/healthdoc_controller.h"

#include <nlohmann/json.hpp>

#include <string>

#include "areas/healthdoc/records.h"
#include "areas/proto_answers.h"
#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::healthdoc {
namespace {

using namespace route_calls;
using namespace route_docs;
using namespace proto_answers;
using S = HealthdocService;

// The party mode of the path: on for exactly the text "true", off for any other.
basekit::Result<bool> PartyValue(Context& c) { return c.Param("value") == "true"; }

// Every value of the repeatable query parameter "serials", in order; none is an empty list.
basekit::Result<std::vector<std::string>> Serials(Context& c) { return c.QueryArray("serials"); }

// DELETE /healthdoc/monitor/events: one event by the query's id (the body is not read), else the
// events of the body's serial numbers.
Handler RemoveMonitorEvents(S& service) {
  return [&service](Context& c) {
    if (const std::string id = c.Query("id"); !id.empty()) return Answer(c, service.MonitorDeleteEvent(id));
    auto body = Body<StringArrayDto>()(c);
    if (!body) return BadRequest(c, body.error());
    Answer(c, service.MonitorDeleteEvents(body->Value));
  };
}

// GET /healthdoc/changelog: the daemon's document re-encoded (keys sorted, numbers as 64-bit floats).
Handler Changelog(S& service) {
  return [&service](Context& c) {
    auto document = service.GetChangelog();
    if (!document) return InternalError(c, document.error());
    ReplyValue(c, *document);
  };
}

Operation RemoveMonitorEventsDoc() {
  Operation doc = WithBody(Put("Deletes one monitored event by its id, else the events of the body's serial numbers",
                               {Query("id", "the event's id; when given, the body is not read")}),
                           "data.StringArrayDto");
  doc.params.front().required = false;  // the body is needed only without an id
  return doc;
}

Operation GetFlag(std::string summary, std::string schema) { return Get(std::move(summary), {}, std::move(schema)); }

}  // namespace

HealthdocController::HealthdocController() = default;
HealthdocController::~HealthdocController() = default;

basekit::Result<void> HealthdocController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineHealthdocRecords(router);
  S& service = service_;
  const CallsOf of(service);
  auto legacy = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));
  const ParamDoc event_id = Query("id", "the event's id; empty or absent for every event");

  Register(legacy, {
      {"GET", "/events", of(&S::GetEvents), Get("The device's events", {}, "data.HealthdocEventsResponse")},
      {"DELETE", "/events", of(&S::DeleteEvents, QueryText("id")), Put("Deletes one event, or all", {event_id})},
      {"GET", "/logger", of(&S::GetLoggerStatus),
       Get("Whether a logger session records, and which", {}, "data.HealthdocLoggerResponse")},
      {"PUT", "/logger", of(&S::StartLogger, Body<LoggerSessionParametersDto>()),
       WithBody(Put("Starts a logger session", {}), "data.LoggerSessionParametersDto")},
      {"DELETE", "/logger", of(&S::StopLogger), Put("Stops the logger session and saves it", {})},
      {"GET", "/logger/logs", of(&S::GetLogs), Get("The saved logger sessions", {}, "data.HealthdocLogResponseList")},
      {"DELETE", "/logger/logs", of(&S::DeleteLogs), Put("Deletes every saved logger session", {})},
      {"GET", "/monitor/events", of(&S::GetMonitorEvents, Serials),
       Get("The events of the monitored devices with these serial numbers",
           {{.name = "serials", .in = "query", .type = "array", .description = "serial numbers, repeatable"}},
           "data.EventNotificationList")},
      {"DELETE", "/monitor/events", RemoveMonitorEvents(service), RemoveMonitorEventsDoc()},
      {"PUT", "/:service/:action", of(&S::SystemdCommand, PathText("service"), PathText("action")),
       Put("Runs an action on a systemd unit",
           {Path("service", "the unit, such as confhub.service"),
            Path("action", "start, stop, restart, enable, disable or reload; passed on as it is, the daemon decides")})},
      {"GET", "/changelog", Changelog(service),
       Get("The change log as the daemon keeps it, its keys sorted", {}, "data.ReleaseNotesDocument")},
      {"GET", "/env", Direct([&service] { return service.Environment(); }),
       Get("The environment variables; keys holding an empty text are left out", {}, "healthdocproto.Environ")},
      {"GET", "/party-mode", of.As<BooleanLegacyResponse>(&S::GetPartyMode),
       GetFlag("Whether the party mode is on", "data.BooleanLegacyResponse")},
      {"PUT", "/party-mode/:value", of(&S::SetPartyMode, PartyValue),
       Put("Switches the party mode: on for true, off for any other value",
           {Path("value", "true to switch it on")})},
      {"GET", "/system-state", of.As<BooleanLegacyResponse>(&S::SystemState),
       GetFlag("The system state flag", "data.BooleanLegacyResponse")},
      {"GET", "/units/all", Direct([&service] { return service.AllUnits(); }),
       Get("Every systemd unit; keys holding an empty text or 0 are left out", {}, "healthdocproto.Units")},
      {"GET", "/units/internal", Direct([&service] { return service.InternalUnits(); }),
       Get("The units of the device's own services; keys holding an empty text or 0 are left out", {},
           "healthdocproto.Units")},
      {"GET", "/versions", Direct([&service] { return service.InternalVersions(); }),
       Get("The versions of the device's own services; keys holding an empty text are left out", {},
           "healthdocproto.Versions")},
  });

  Register(v2, {
      {"GET", "", of.As<BooleanResponse>(&S::GetHealthdoc_v2),
       GetFlag("Whether every service of the device runs correctly", "data.BooleanResponse")},
      {"GET", "/env", of(&S::GetHealthdocEnv_v2),
       Get("The environment variables", {}, "data.EnvironmentVariableResponseList")},
      {"GET", "/party", of.As<BooleanResponse>(&S::GetPartyMode),
       GetFlag("Whether the party mode is on", "data.BooleanResponse")},
      {"PUT", "/party", of(&S::SetPartyMode, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches the party mode", {}), "data.BooleanDto")},
      {"GET", "/release-notes", of(&S::GetReleaseNotes_v2),
       Get("The release notes: tag, date and notes", {}, "data.ReleaseNotesResponse")},
      {"GET", "/services", of(&S::GetHealthdocServices_v2, QueryText("type")),
       Get("The systemd units with their versions",
           {Query("type", "internal for the device's own services; any other value or none for all")},
           "data.SystemdServiceResponseList")},
      {"PUT", "/services",
       Calls([&service](const ServiceActionDto& body) { return service.SystemdCommand(body.Name, body.Action); },
             Body<ServiceActionDto>()),
       WithBody(Put("Runs an action on a systemd unit", {}), "data.ServiceActionDto")},
  });

  // ---- The system's load and new events, relayed to browsers ----
  basekit::Logger& log = router.Log();
  system_status_ = StartRelayHub(32, log);
  events_ = StartRelayHub(32, log);
  service_.RelaySystemStatus(*system_status_);
  service_.RelayEvents(*events_);
  legacy.GET("/ws/systemStatus", system_status_->Route(),
             Websocket("The system's load, live",
                       "Each message is one sample of memory, each CPU's load and disk, in the daemon's units; "
                       "Cpu is null when the daemon sends no CPU figure.",
                       R"({"MemTotal":2048,"MemUsed":512,"MemAvailable":1536,"Cpu":[12.5,0.1],)"
                       R"("DiskTotal":8000,"DiskUsed":1200,"DiskAvailable":6800})"));
  legacy.GET("/ws/events", events_->Route(),
             Websocket("The device's new events, live", "Each message is one event, as GET /healthdoc/events lists them.",
                       R"({"Id":"17","Type":2,"Name":"Overtemperature","Description":"Channel 3 above 85 C",)"
                       R"("Date":"2026-12-31T10:00:00Z","Origin":"micro","Serial":"SN-0001"})"));
  return {};
}

}  // namespace serpiogate::healthdoc
