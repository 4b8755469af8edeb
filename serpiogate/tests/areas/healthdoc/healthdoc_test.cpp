// The diagnostics area against the diagnostics daemon's stand-in: every route's exact reply and the
// calls the daemon received, the answer forms (records, the direct form, the re-encoded change
// log), failures injected, the registration order, and the two websockets.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/browsers.h"
#include "areas/healthdoc/healthdoc_controller.h"
#include "areas/standin_area.h"
#include "standins/healthdoc.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::AreaFixture;
using Calls = std::vector<std::string>;
namespace hd = ::healthdocproto;
using State = standins::Healthdoc::State;

constexpr char kService[] = "/healthdocproto.HealthdocService/";
const std::string kStatusStream = std::string(kService) + "SystemStatusStream";
const std::string kEventStream = std::string(kService) + "EventStream";

// The texts not passed as parameters are fixed, and EventJson repeats them literally, so a change
// here needs the same change there. Type defaults to 2, a non-zero value; passing 0 gives the
// protobuf default, which is how the tests see whether a reply drops or writes zero values.
hd::Event Event(const std::string& id, const std::string& serial, int type = 2) {
  hd::Event event;
  event.set_id(id);
  event.set_type(type);
  event.set_name("Overtemperature");
  event.set_description("Channel 3 above 85 C");
  event.set_date("2026-12-31T10:00:00Z");
  event.set_origin("micro");
  event.set_serial(serial);
  return event;
}

// The JSON of the event that Event builds from the same arguments, with its keys in the order the
// gateway writes them. Zero and empty values stay in: EventJson("2", "", 0) contains "Type":0 and
// "Serial":"". The id and serial are pasted in without escaping, so they must not contain quotes,
// backslashes or control characters.
std::string EventJson(const std::string& id, const std::string& serial, int type = 2) {
  return R"({"Id":")" + id + R"(","Type":)" + std::to_string(type) +
         R"(,"Name":"Overtemperature","Description":"Channel 3 above 85 C","Date":"2026-12-31T10:00:00Z",)"
         R"("Origin":"micro","Serial":")" + serial + R"("})";
}

// The path is derived from the name, so a unit without a path needs clear_path() afterwards. A job
// of 0 and an empty state are the protobuf defaults: the /healthdoc/units replies leave them out,
// while /v2/healthdoc/services writes them as "JobId":0 and "ActiveState":"".
hd::Units::UnitInfo Unit(const std::string& name, int job, const std::string& state) {
  hd::Units::UnitInfo unit;
  unit.set_name(name);
  unit.set_path("/org/freedesktop/systemd1/unit/" + name);
  unit.set_jobid(job);
  unit.set_activestate(state);
  return unit;
}

hd::Versions::VersionInfo Version(const std::string& name, const std::string& version) {
  hd::Versions::VersionInfo info;
  info.set_name(name);
  info.set_version(version);
  return info;
}

// Three units (one with a job, one inactive with no path), two of them the device's own, and a
// version list with two entries of one name and one of a unit that is not listed.
void Units(State& s) {
  // The second unit has job 12 so that a written JobId appears beside the omitted zeros.
  s.units = {Unit("confhub.service", 0, "active"), Unit("itemstore.service", 12, "active"),
             Unit("ssh.service", 0, "")};
  // Leaves ssh.service with nothing but its name, so the direct form shrinks to
  // {"Name":"ssh.service"} while the record form still has all five keys.
  s.units[2].clear_path();
  s.internal = {"confhub.service", "itemstore.service"};
  // The order matters: confhub.service comes first as 2.1.0 and later as 0.9.0, and the joined
  // service list must show 2.1.0. The entry for gone.service appears in /healthdoc/versions but
  // adds no row to the services, and ssh.service has no entry, so its version there is empty.
  s.internal_versions = {Version("confhub.service", "2.1.0"), Version("itemstore.service", "1.4.2"),
                         Version("confhub.service", "0.9.0"), Version("gone.service", "1.0.0")};
}

using Setup = std::function<void(standins::Healthdoc&)>;

// Turns an edit of the state into a setup step. The edit is moved into the returned function,
// which owns it and can therefore run after the caller's temporary is gone.
Setup Given(std::function<void(State&)> edit) {
  return [edit = std::move(edit)](standins::Healthdoc& daemon) { daemon.Edit(edit); };
}

Setup FailOnce(std::string rpc) {
  return [rpc = std::move(rpc)](standins::Healthdoc& daemon) {
    daemon.fake().FailOnce(kService + rpc, grpc::StatusCode::UNKNOWN, "daemon busy");
  };
}

// Runs the two steps in the order given, for a case that needs both data and a failure. Neither
// may be nullptr, because calling an empty std::function throws; a Case without a setup is handled
// in Check, not here.
Setup Both(Setup first, Setup second) {
  return [first = std::move(first), second = std::move(second)](standins::Healthdoc& daemon) {
    first(daemon);
    second(daemon);
  };
}

// The text is stored as it is and need not be JSON: cases pass plain text and an empty string to
// reach the gateway's parse errors.
Setup Changelog(std::string text) {
  return Given([text = std::move(text)](State& s) { s.changelog = text; });
}

struct Case {
  std::string name;
  std::string method, target, body;
  Setup setup;
  int status;
  std::string reply;
  Calls calls;  // what the daemon received, in order, the relays' stream opens left out
};

// The gateway's reply to a call failed by FailOnce: HTTP 500 with the gRPC code name and the
// daemon's text inside msg.
const std::string kBusy = R"({"status":500,"msg":"rpc error: code = Unknown desc = daemon busy"})";
// The reply of a route that needs a body and gets none. It is a 400, since the fault is in the
// request and no call is made.
const std::string kEof = R"({"status":400,"msg":"EOF"})";

// Each case on a fresh daemon and gateway.
void Check(const Case& c) {
  // The expectations below are shared by all the tables, so without this trace a failure would
  // point at this function and not tell which case it came from.
  SCOPED_TRACE(c.name + ": " + c.method + " " + c.target + " " + c.body);
  standins::Healthdoc daemon;
  // The state is edited before the area exists, so the controller finds it in place from its first
  // call. The daemon is also declared before the area and is therefore destroyed after it, which
  // keeps the server up while the controller shuts down.
  if (c.setup) c.setup(daemon);
  AreaFixture<healthdoc::HealthdocController> area("healthdoc", "HEALTHDOC", daemon.Address());
  const auto answer = area.Serve(c.method, c.target, c.body);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.reply);
  // Successful writes answer 200 with an empty body, and for those no content type is demanded.
  // Any other reply, errors included, must be JSON with exactly this header.
  if (!answer.body.empty()) {
    EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  }
  // Compared as a whole list, so an extra call, a missing one or a changed order fails the case
  // even when the reply is right.
  EXPECT_EQ(testing::RouteCallTexts(daemon.fake()), c.calls);
}

TEST(HealthdocAreaTest, EventsAndLoggerRoutes) {
  // The second event has type 0, so the list reply shows that this route writes zero values
  // instead of leaving them out.
  const auto two_events = Given([](State& s) { s.events = {Event("1", "S1"), Event("2", "S1", 0)}; });
  // Three serials, so that a request for two has something to leave out. Asking for S9 and then S7
  // must pass the serials on in that order, yet the reply lists a before c, the order in which the
  // daemon holds them.
  const auto monitored = Given([](State& s) {
    s.monitored = {Event("a", "S7"), Event("b", "S8"), Event("c", "S9")};
  });
  // The delete routes choose their call from the id. An empty id counts as no id: on
  // /healthdoc/events both lead to DeleteEvents, and on /healthdoc/monitor/events both make the
  // gateway read the serials from the body. With an id given the body is not parsed, so "{not
  // json" still gives 200.
  const Case cases[] = {
      {"no events", "GET", "/healthdoc/events", "", nullptr, 200, R"({"Events":[]})", {"GetEvents{}"}},
      {"two events in order, a zero type written", "GET", "/healthdoc/events", "", two_events, 200,
       R"({"Events":[)" + EventJson("1", "S1") + "," + EventJson("2", "S1", 0) + "]}", {"GetEvents{}"}},
      {"a failed list", "GET", "/healthdoc/events", "", FailOnce("GetEvents"), 500, kBusy, {"GetEvents{}"}},
      {"one event by id", "DELETE", "/healthdoc/events?id=2", "", two_events, 200, "",
       {R"(DeleteEvent{Content: "2"})"}},
      {"an id the daemon does not know", "DELETE", "/healthdoc/events?id=9", "", two_events, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = event 9 not found"})", {R"(DeleteEvent{Content: "9"})"}},
      {"an empty id deletes all", "DELETE", "/healthdoc/events?id=", "", two_events, 200, "", {"DeleteEvents{}"}},
      {"no id deletes all", "DELETE", "/healthdoc/events", "", nullptr, 200, "", {"DeleteEvents{}"}},

      {"the logger's state", "GET", "/healthdoc/logger", "",
       Given([](State& s) {
         // Both fields are set because the reply takes Running from one and Instance from the
         // other.
         s.logger_running = true;
         s.logger.set_name("night");
       }),
       200, R"({"Running":true,"Instance":"night"})", {"GetLoggerStatus{}"}},
      {"none records", "GET", "/healthdoc/logger", "", nullptr, 200, R"({"Running":false,"Instance":""})",
       {"GetLoggerStatus{}"}},
      {"start a session, keys in any case", "PUT", "/healthdoc/logger", R"({"name":"night","TICK":10})", nullptr, 200,
       "", {R"(StartLogger{Name: "night" Tick: 10})"}},
      {"the values go as given", "PUT", "/healthdoc/logger", R"({"Name":"../x","Tick":-1})", nullptr, 200, "",
       {R"(StartLogger{Name: "../x" Tick: -1})"}},
      {"a session while one records", "PUT", "/healthdoc/logger", R"({"Name":"day"})",
       Given([](State& s) {
         s.logger_running = true;
         s.logger.set_name("night");
       }),
       500, R"({"status":500,"msg":"rpc error: code = Unknown desc = logger night is already running"})",
       {R"(StartLogger{Name: "day"})"}},
      {"a tick as text", "PUT", "/healthdoc/logger", R"({"Tick":"10"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Tick of type int32"})", {}},
      {"no body", "PUT", "/healthdoc/logger", "", nullptr, 400, kEof, {}},
      {"stop the session", "DELETE", "/healthdoc/logger", "", Given([](State& s) { s.logger_running = true; }), 200,
       "", {"StopLogger{}"}},
      {"stop with none recording", "DELETE", "/healthdoc/logger", "", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no logger is running"})", {"StopLogger{}"}},
      {"no saved sessions", "GET", "/healthdoc/logger/logs", "", nullptr, 200, "[]", {"GetLogs{}"}},
      {"the saved sessions, the path as the daemon writes it", "GET", "/healthdoc/logger/logs", "",
       Given([](State& s) {
         // The first entry is filled completely before the second is appended, because a reference
         // to an element may dangle once its container grows.
         hd::Log& first = s.logs.emplace_back();
         first.set_path("/data/log/night.log");
         first.set_name("night");
         first.set_content("10:00 ok\n");
         hd::Log& second = s.logs.emplace_back();
         // Only the path is set, so the reply must write Name and Content as empty strings. The
         // odd path must come back unchanged: it is text to the gateway, not a file to open.
         second.set_path("../../etc/shadow");
       }),
       200,
       R"([{"Path":"/data/log/night.log","Name":"night","Content":"10:00 ok\n"},)"
       R"({"Path":"../../etc/shadow","Name":"","Content":""}])",
       {"GetLogs{}"}},
      {"delete the sessions", "DELETE", "/healthdoc/logger/logs", "", nullptr, 200, "", {"DeleteLogs{}"}},

      {"monitored events of two serials, in the order given", "GET",
       "/healthdoc/monitor/events?serials=S9&serials=S7", "", monitored, 200,
       "[" + EventJson("a", "S7") + "," + EventJson("c", "S9") + "]",
       {R"(MonitorGetEvents{Content: "S9" Content: "S7"})"}},
      {"no serials still asks, with an empty list", "GET", "/healthdoc/monitor/events", "", monitored, 200, "[]",
       {"MonitorGetEvents{}"}},
      {"one monitored event by id, the body not read", "DELETE", "/healthdoc/monitor/events?id=b", "{not json",
       monitored, 200, "", {R"(MonitorDeleteEvent{Content: "b"})"}},
      {"the events of the body's serials", "DELETE", "/healthdoc/monitor/events", R"({"value":["S7","S8"]})",
       monitored, 200, "", {R"(MonitorDeleteEvents{Content: "S7" Content: "S8"})"}},
      {"an empty id reads the body", "DELETE", "/healthdoc/monitor/events?id=", R"({"Value":[]})", nullptr, 200, "",
       {"MonitorDeleteEvents{}"}},
      {"no id and no body", "DELETE", "/healthdoc/monitor/events", "", nullptr, 400, kEof, {}},
      {"serials that are not a list", "DELETE", "/healthdoc/monitor/events", R"({"Value":"S7"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type array"})", {}},
  };
  // The checks inside Check do not abort, so one failing case does not hide the results of those
  // after it.
  for (const auto& c : cases) Check(c);
}

TEST(HealthdocAreaTest, UnitsPartyModeAndDescriptionRoutes) {
  const auto environment = Given([](State& s) {
    hd::EnvironmentVariable empty;
    empty.set_key("EMPTY");
    s.environment.push_back(empty);
  });
  // The change log is parsed and written again, so its numbers pass through a double:
  // 12345678901234567890 has more digits than a double holds and comes back as
  // 12345678901234567000, 1.50 as 1.5 and 1e2 as 100. An encoded slash is decoded after the path
  // has been split, so ..%2F..%2Fetc%2Fpasswd remains one segment and reaches the daemon as the
  // service name. Party mode is on for exactly "true"; other values send false, which prints as
  // SetPartyMode{} because protobuf text leaves out the default.
  const Case cases[] = {
      {"an action on a unit", "PUT", "/healthdoc/ssh.service/stop", "", nullptr, 200, "",
       {R"(SystemdCommand{Service: "ssh.service" Action: "stop"})"}},
      {"the daemon judges the action", "PUT", "/healthdoc/ssh.service/kill", "", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = unknown action \"kill\""})",
       {R"(SystemdCommand{Service: "ssh.service" Action: "kill"})"}},
      {"a unit name goes to the daemon as given, never as a path", "PUT", "/healthdoc/..%2F..%2Fetc%2Fpasswd/start",
       "", nullptr, 500, R"({"status":500,"msg":"rpc error: code = Unknown desc = unit ../../etc/passwd not found"})",
       {R"(SystemdCommand{Service: "../../etc/passwd" Action: "start"})"}},

      {"the change log re-encoded with sorted keys", "GET", "/healthdoc/changelog", "", Changelog(R"({"b":1,"a":2})"),
       200, R"({"a":2,"b":1})", {"Changelog{}"}},
      {"nested, spaced, numbers through a 64-bit float", "GET", "/healthdoc/changelog", "",
       Changelog("{ \"Tag\" : \"2.0\",\n \"n\": [12345678901234567890, 1.50, 1e2],\n \"z\":{\"y\":null,\"x\":true} }"),
       200, R"({"Tag":"2.0","n":[12345678901234567000,1.5,100],"z":{"x":true,"y":null}})", {"Changelog{}"}},
      {"a list is any JSON too", "GET", "/healthdoc/changelog", "", Changelog(R"([3,"a"])"), 200, R"([3,"a"])",
       {"Changelog{}"}},
      {"a change log that is not JSON", "GET", "/healthdoc/changelog", "", Changelog("Tag: 1.0"), 500,
       R"({"status":500,"msg":"json: parse error at line 1, column 1: syntax error while parsing value - invalid literal"})",
       {"Changelog{}"}},

      {"the environment in the direct form, empty values left out", "GET", "/healthdoc/env", "", environment, 200,
       R"({"Variables":[{"Key":"PATH","Value":"/usr/sbin:/usr/bin:/sbin:/bin"},{"Key":"EMPTY"}]})", {"Environment{}"}},
      {"an empty environment", "GET", "/healthdoc/env", "", Given([](State& s) { s.environment.clear(); }), 200, "{}",
       {"Environment{}"}},

      {"party mode read", "GET", "/healthdoc/party-mode", "", Given([](State& s) { s.party_mode = true; }), 200,
       R"({"Content":true})", {"GetPartyMode{}"}},
      {"party mode on", "PUT", "/healthdoc/party-mode/true", "", nullptr, 200, "", {"SetPartyMode{Content: true}"}},
      {"TRUE is off", "PUT", "/healthdoc/party-mode/TRUE", "", nullptr, 200, "", {"SetPartyMode{}"}},
      {"1 is off", "PUT", "/healthdoc/party-mode/1", "", nullptr, 200, "", {"SetPartyMode{}"}},
      {"never a unit named party-mode", "PUT", "/healthdoc/party-mode/x", "", nullptr, 200, "", {"SetPartyMode{}"}},
      {"the system state", "GET", "/healthdoc/system-state", "", nullptr, 200, R"({"Content":true})",
       {"SystemState{}"}},
      {"a failed state", "GET", "/healthdoc/system-state", "", FailOnce("SystemState"), 500, kBusy, {"SystemState{}"}},

      {"all units, a zero JobId and an empty text left out", "GET", "/healthdoc/units/all", "", Given(Units), 200,
       R"({"Items":[{"Name":"confhub.service","Path":"/org/freedesktop/systemd1/unit/confhub.service",)"
       R"("ActiveState":"active"},{"Name":"itemstore.service","Path":"/org/freedesktop/systemd1/unit/itemstore.service",)"
       R"("JobId":12,"ActiveState":"active"},{"Name":"ssh.service"}]})",
       {"AllUnits{}"}},
      {"the internal units", "GET", "/healthdoc/units/internal", "", Given(Units), 200,
       R"({"Items":[{"Name":"confhub.service","Path":"/org/freedesktop/systemd1/unit/confhub.service",)"
       R"("ActiveState":"active"},{"Name":"itemstore.service","Path":"/org/freedesktop/systemd1/unit/itemstore.service",)"
       R"("JobId":12,"ActiveState":"active"}]})",
       {"InternalUnits{}"}},
      {"no units", "GET", "/healthdoc/units/internal", "", Given([](State& s) { s.internal.clear(); }), 200, "{}",
       {"InternalUnits{}"}},
      {"the versions as they are", "GET", "/healthdoc/versions", "", Given(Units), 200,
       R"({"Items":[{"Name":"confhub.service","Version":"2.1.0"},{"Name":"itemstore.service","Version":"1.4.2"},)"
       R"({"Name":"confhub.service","Version":"0.9.0"},{"Name":"gone.service","Version":"1.0.0"}]})",
       {"InternalVersions{}"}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(HealthdocAreaTest, VersionTwoRoutes) {
  // The text is captured by value because the setup runs after this lambda has returned. The
  // gateway must compare it exactly with "true": a capital letter or a line end already gives
  // false.
  const auto health = [](std::string text) { return Given([text](State& s) { s.health = text; }); };
  // Units and versions joined by name. Unlike the /healthdoc/units replies, the records keep zero
  // and empty fields, so ssh.service, which has no path, state or version, is still written with
  // every key.
  const std::string all_units =
      R"([{"Name":"confhub.service","Path":"/org/freedesktop/systemd1/unit/confhub.service","JobId":0,)"
      R"("ActiveState":"active","Version":"2.1.0"},)"
      R"({"Name":"itemstore.service","Path":"/org/freedesktop/systemd1/unit/itemstore.service","JobId":12,)"
      R"("ActiveState":"active","Version":"1.4.2"},)"
      R"({"Name":"ssh.service","Path":"","JobId":0,"ActiveState":"","Version":""}])";
  const std::string internal_units =
      R"([{"Name":"confhub.service","Path":"/org/freedesktop/systemd1/unit/confhub.service","JobId":0,)"
      R"("ActiveState":"active","Version":"2.1.0"},)"
      R"({"Name":"itemstore.service","Path":"/org/freedesktop/systemd1/unit/itemstore.service","JobId":12,)"
      R"("ActiveState":"active","Version":"1.4.2"}])";
  // The versions are asked for first, then the units. The two failures differ: without versions
  // the reply is still 200 with empty Version fields, while without units it is 500. A failed
  // units call thus still shows both calls here.
  const Calls all_calls = {"InternalVersions{}", "AllUnits{}"};
  // Release notes are read into named fields, so keys match in any case and unknown ones are
  // dropped, unlike the plain change log route, which passes any JSON through. A missing Notes
  // becomes null but an empty list stays []. Errors in the daemon's text give 500, whereas the
  // same kind of type error in a request body gives 400.
  const Case cases[] = {
      {"healthy", "GET", "/v2/healthdoc", "", nullptr, 200, R"({"Value":true})", {"HealthCheck{}"}},
      {"True is not healthy", "GET", "/v2/healthdoc", "", health("True"), 200, R"({"Value":false})", {"HealthCheck{}"}},
      {"a line end is not healthy", "GET", "/v2/healthdoc", "", health("true\n"), 200, R"({"Value":false})",
       {"HealthCheck{}"}},
      {"nothing is not healthy", "GET", "/v2/healthdoc", "", health(""), 200, R"({"Value":false})", {"HealthCheck{}"}},
      {"a failed check is no answer", "GET", "/v2/healthdoc", "", FailOnce("HealthCheck"), 500, kBusy,
       {"HealthCheck{}"}},

      {"the environment as records", "GET", "/v2/healthdoc/env", "", nullptr, 200,
       R"([{"Key":"PATH","Value":"/usr/sbin:/usr/bin:/sbin:/bin"}])", {"Environment{}"}},
      {"an empty environment", "GET", "/v2/healthdoc/env", "", Given([](State& s) { s.environment.clear(); }), 200,
       "[]", {"Environment{}"}},

      {"party mode read", "GET", "/v2/healthdoc/party", "", nullptr, 200, R"({"Value":false})", {"GetPartyMode{}"}},
      {"party mode on", "PUT", "/v2/healthdoc/party", R"({"value":true})", nullptr, 200, "",
       {"SetPartyMode{Content: true}"}},
      {"party mode of an empty object", "PUT", "/v2/healthdoc/party", "{}", nullptr, 200, "", {"SetPartyMode{}"}},
      {"party mode as text", "PUT", "/v2/healthdoc/party", R"({"Value":"true"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type bool"})", {}},
      {"party mode without body", "PUT", "/v2/healthdoc/party", "", nullptr, 400, kEof, {}},

      {"the release notes", "GET", "/v2/healthdoc/release-notes", "", nullptr, 200,
       R"({"Tag":"1.0.0","Date":"2026-01-01","Notes":["First release"]})", {"Changelog{}"}},
      {"keys in any case, others ignored", "GET", "/v2/healthdoc/release-notes", "",
       Changelog(R"({"tag":"2.0","DATE":"2027-02-01","notes":["a","b"],"Extra":1})"), 200,
       R"({"Tag":"2.0","Date":"2027-02-01","Notes":["a","b"]})", {"Changelog{}"}},
      {"no Notes is null", "GET", "/v2/healthdoc/release-notes", "", Changelog(R"({"Tag":"2.0"})"), 200,
       R"({"Tag":"2.0","Date":"","Notes":null})", {"Changelog{}"}},
      {"empty Notes stay a list", "GET", "/v2/healthdoc/release-notes", "", Changelog(R"({"Notes":[]})"), 200,
       R"({"Tag":"","Date":"","Notes":[]})", {"Changelog{}"}},
      {"a JSON list", "GET", "/v2/healthdoc/release-notes", "", Changelog(R"(["2.0"])"), 500,
       R"({"status":500,"msg":"json: cannot unmarshal array into value of type object"})", {"Changelog{}"}},
      {"a number as Tag", "GET", "/v2/healthdoc/release-notes", "", Changelog(R"({"Tag":2})"), 500,
       R"({"status":500,"msg":"json: cannot unmarshal number into field Tag of type string"})", {"Changelog{}"}},
      {"not JSON", "GET", "/v2/healthdoc/release-notes", "", Changelog(""), 500,
       R"({"status":500,"msg":"json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"})",
       {"Changelog{}"}},

      {"internal units with their versions, the first of a name", "GET", "/v2/healthdoc/services?type=internal", "",
       Given(Units), 200, internal_units, {"InternalVersions{}", "InternalUnits{}"}},
      {"Internal is all", "GET", "/v2/healthdoc/services?type=Internal", "", Given(Units), 200, all_units, all_calls},
      {"all", "GET", "/v2/healthdoc/services?type=all", "", Given(Units), 200, all_units, all_calls},
      {"no type is all", "GET", "/v2/healthdoc/services", "", Given(Units), 200, all_units, all_calls},
      {"a failed versions call leaves the versions empty", "GET", "/v2/healthdoc/services?type=internal", "",
       Both(Given(Units), FailOnce("InternalVersions")), 200,
       R"([{"Name":"confhub.service","Path":"/org/freedesktop/systemd1/unit/confhub.service","JobId":0,)"
       R"("ActiveState":"active","Version":""},)"
       R"({"Name":"itemstore.service","Path":"/org/freedesktop/systemd1/unit/itemstore.service","JobId":12,)"
       R"("ActiveState":"active","Version":""}])",
       {"InternalVersions{}", "InternalUnits{}"}},
      {"a failed units call", "GET", "/v2/healthdoc/services", "", FailOnce("AllUnits"), 500, kBusy, all_calls},
      {"no units", "GET", "/v2/healthdoc/services?type=internal", "", Given([](State& s) { s.internal.clear(); }), 200,
       "[]", {"InternalVersions{}", "InternalUnits{}"}},

      {"an action on a unit", "PUT", "/v2/healthdoc/services", R"({"name":"ssh.service","action":"restart"})", nullptr,
       200, "", {R"(SystemdCommand{Service: "ssh.service" Action: "restart"})"}},
      {"the daemon's refusal", "PUT", "/v2/healthdoc/services", R"({"Name":"nosuch.service","Action":"start"})",
       nullptr, 500, R"({"status":500,"msg":"rpc error: code = Unknown desc = unit nosuch.service not found"})",
       {R"(SystemdCommand{Service: "nosuch.service" Action: "start"})"}},
      {"an action as a number", "PUT", "/v2/healthdoc/services", R"({"Name":"ssh.service","Action":1})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Action of type string"})", {}},
      {"no body", "PUT", "/v2/healthdoc/services", "", nullptr, 400, kEof, {}},
  };
  for (const auto& c : cases) Check(c);
}

// The route tables inject failures on a few calls; this one covers an unreachable daemon for the
// plain HTTP routes. The two websocket routes are not in the list.
TEST(HealthdocAreaTest, EveryRouteAnswers500WithTheCallsTextWhenTheDaemonIsDown) {
  // Each request must be valid enough to reach its call. The PUT routes that read a body get "{}",
  // and the monitor delete gets an id, because an empty body would be answered with 400 EOF before
  // the daemon is tried.
  const struct {
    const char* method;
    const char* target;
    const char* body;
  } routes[] = {
      {"GET", "/healthdoc/events", ""},         {"DELETE", "/healthdoc/events", ""},
      {"GET", "/healthdoc/logger", ""},         {"PUT", "/healthdoc/logger", "{}"},
      {"DELETE", "/healthdoc/logger", ""},      {"GET", "/healthdoc/logger/logs", ""},
      {"DELETE", "/healthdoc/logger/logs", ""}, {"GET", "/healthdoc/monitor/events", ""},
      {"DELETE", "/healthdoc/monitor/events?id=a", ""}, {"PUT", "/healthdoc/a.service/start", ""},
      {"GET", "/healthdoc/changelog", ""},      {"GET", "/healthdoc/env", ""},
      {"GET", "/healthdoc/party-mode", ""},     {"PUT", "/healthdoc/party-mode/true", ""},
      {"GET", "/healthdoc/system-state", ""},   {"GET", "/healthdoc/units/all", ""},
      {"GET", "/healthdoc/units/internal", ""}, {"GET", "/healthdoc/versions", ""},
      {"GET", "/v2/healthdoc", ""},             {"GET", "/v2/healthdoc/env", ""},
      {"GET", "/v2/healthdoc/party", ""},       {"PUT", "/v2/healthdoc/party", "{}"},
      {"GET", "/v2/healthdoc/release-notes", ""}, {"GET", "/v2/healthdoc/services", ""},
      {"PUT", "/v2/healthdoc/services", "{}"},
  };
  std::string address;
  {
    // Started just to obtain a well-formed address, and gone at the closing brace. Nothing listens
    // there afterwards, so the calls fail with Unavailable.
    fakegrpc::FakeServer gone;
    address = gone.Address();
  }
  // The area must come up although its daemon cannot be reached; otherwise no route could answer
  // at all.
  AreaFixture<healthdoc::HealthdocController> area("healthdoc", "HEALTHDOC", address);
  for (const auto& route : routes) {
    const auto answer = area.Serve(route.method, route.target, route.body);
    EXPECT_EQ(answer.status, 500) << route.method << " " << route.target;
    // Only the beginning is compared, because the description after "desc = " comes from the gRPC
    // library and is not fixed by the gateway.
    EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":"rpc error: code = Unavailable desc = )"))
        << route.method << " " << route.target << ": " << answer.body;
  }
}

TEST(HealthdocAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Healthdoc daemon;
  AreaFixture<healthdoc::HealthdocController> area("healthdoc", "HEALTHDOC", daemon.Address());
  // The list follows the order of registration, so a new route has to be entered at its place and
  // not simply appended. PUT /healthdoc/:service/:action stands before PUT
  // /healthdoc/party-mode/:value although both patterns fit /healthdoc/party-mode/x; the party
  // mode cases check that the fixed segment wins.
  testing::ExpectRoutesDocumented(
      area.router(),
      {"GET /healthdoc/events", "DELETE /healthdoc/events", "GET /healthdoc/logger", "PUT /healthdoc/logger",
       "DELETE /healthdoc/logger", "GET /healthdoc/logger/logs", "DELETE /healthdoc/logger/logs",
       "GET /healthdoc/monitor/events", "DELETE /healthdoc/monitor/events", "PUT /healthdoc/:service/:action",
       "GET /healthdoc/changelog", "GET /healthdoc/env", "GET /healthdoc/party-mode",
       "PUT /healthdoc/party-mode/:value", "GET /healthdoc/system-state", "GET /healthdoc/units/all",
       "GET /healthdoc/units/internal", "GET /healthdoc/versions", "GET /v2/healthdoc", "GET /v2/healthdoc/env",
       "GET /v2/healthdoc/party", "PUT /v2/healthdoc/party", "GET /v2/healthdoc/release-notes",
       "GET /v2/healthdoc/services", "PUT /v2/healthdoc/services", "GET /healthdoc/ws/systemStatus",
       "GET /healthdoc/ws/events"});
}

// The area on a served gateway whose log is kept, to see the browsers register; the relays follow
// the two streams from the start.
class HealthdocRelayTest : public ::testing::Test {
 protected:
  // Waits until both relays have opened their streams, so that a message pushed by a test has a
  // relay to go to. A fatal failure here makes GoogleTest skip the test body, which would
  // otherwise wait for messages that cannot arrive.
  void SetUp() override {
    ASSERT_TRUE(daemon().fake().WaitForStreams(kStatusStream, 1));
    ASSERT_TRUE(daemon().fake().WaitForStreams(kEventStream, 1));
  }
  standins::Healthdoc& daemon() { return area_.standin(); }

  testing::StandinArea<healthdoc::HealthdocController, standins::Healthdoc> area_{"healthdoc", "HEALTHDOC"};
};

// Available memory is the rest of 2048, so 512 used gives 1536 available, and used should stay
// between 0 and 2048. An empty cpu list leaves the repeated field empty, which the relay writes as
// null, not as [].
hd::SystemStatusNotification Sample(int used, std::vector<float> cpu) {
  hd::SystemStatusNotification sample;
  sample.set_memtotal(2048);
  sample.set_memused(used);
  sample.set_memavailable(2048 - used);
  for (float load : cpu) sample.add_cpu(load);
  sample.set_disktotal(8000);
  sample.set_diskused(0);
  sample.set_diskavailable(8000);
  return sample;
}

TEST_F(HealthdocRelayTest, TwoBrowsersReceiveTheStatusSamplesAndTheEventsInOrder) {
  // The last two arguments are the number of connections and the messages each one reads: two
  // browsers with three samples here, two with two events below. The clients run in the background
  // while the test pushes, and get() later waits for their end.
  auto status = testing::WsClient({"read", area_.Listen("/healthdoc/ws/systemStatus"), "2", "3"});
  auto events = testing::WsClient({"read", area_.Listen("/healthdoc/ws/events"), "2", "2"});
  // Two browsers on each of the two websockets make four registrations. Pushing earlier could let
  // a browser join after the first message, and it would then wait for a count it never reaches.
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 4; }));
  // 0.1f is not exactly 0.1, and the expected frame has 0.1, so the relay must write the shortest
  // text of the float and not its widened double value.
  daemon().PushStatus(Sample(512, {12.5f, 0.1f}));
  daemon().AddEvent(Event("1", "S1"));
  daemon().PushStatus(Sample(600, {}));
  // Empty serial and type 0, to see that event frames keep such fields, as the events route does.
  // Samples and events alternate here, but the order is checked within each websocket, not between
  // the two.
  daemon().AddEvent(Event("2", "", 0));
  daemon().PushStatus(Sample(700, {100}));

  auto samples = status.get();
  ASSERT_TRUE(samples) << samples.error().Text();
  ASSERT_EQ(samples->exit_status, 0) << samples->out << samples->err;
  // Mirrors the fixed numbers of Sample. The cpu part is passed as finished JSON because an empty
  // list has to appear as null. DiskUsed is 0 and must still be written.
  const auto frame = [](int used, const std::string& cpu) {
    return R"({"MemTotal":2048,"MemUsed":)" + std::to_string(used) + R"(,"MemAvailable":)" +
           std::to_string(2048 - used) + R"(,"Cpu":)" + cpu + R"(,"DiskTotal":8000,"DiskUsed":0,"DiskAvailable":8000})";
  };
  const std::vector<std::string> status_frames = {frame(512, "[12.5,0.1]"), frame(600, "null"), frame(700, "[100]")};
  // The digit selects the connection whose messages are taken from the client's output, so both
  // browsers must have received the same frames in the same order.
  EXPECT_EQ(testing::MessagesOf(samples->out, '0'), status_frames);
  EXPECT_EQ(testing::MessagesOf(samples->out, '1'), status_frames);

  auto received = events.get();
  ASSERT_TRUE(received) << received.error().Text();
  ASSERT_EQ(received->exit_status, 0) << received->out << received->err;
  const std::vector<std::string> event_frames = {EventJson("1", "S1"), EventJson("2", "", 0)};
  EXPECT_EQ(testing::MessagesOf(received->out, '0'), event_frames);
  EXPECT_EQ(testing::MessagesOf(received->out, '1'), event_frames);
}

TEST_F(HealthdocRelayTest, FramesFromBrowsersChangeNothing) {
  // One frame looks like an event and the other is not JSON at all. Calling get() at once waits
  // for the client to finish, so the calls are looked at after both frames were sent.
  auto sent = testing::WsClient({"send", area_.Listen("/healthdoc/ws/events"), R"({"Id":"1"})", "delete everything"}).get();
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->exit_status, 0) << sent->out << sent->err;
  // Stream opens are left out of these texts, so the relays' own streams do not disturb the empty
  // list.
  EXPECT_EQ(testing::RouteCallTexts(daemon().fake()), Calls{});
}

TEST_F(HealthdocRelayTest, BothRelaysAndTheRoutesResumeWhenTheDaemonIsBack) {
  // SetUp has already seen both streams open, so the restart breaks running relays and not ones
  // that are still connecting.
  area_.RestartStandin();
  // The relays open their streams again within their retry delay of 5 s, and the routes answer.
  ASSERT_TRUE(daemon().fake().WaitForStreams(kStatusStream, 1, 15s));
  // 15 s leaves room for a full retry delay of 5 s plus the time to connect; a limit near 5 s
  // would fail now and then.
  ASSERT_TRUE(daemon().fake().WaitForStreams(kEventStream, 1, 15s));
  EXPECT_EQ(area_.Serve("GET", "/healthdoc/system-state").body, R"({"Content":true})");
  auto status = testing::WsClient({"read", area_.Listen("/healthdoc/ws/systemStatus"), "1", "1"});
  auto events = testing::WsClient({"read", area_.Listen("/healthdoc/ws/events"), "1", "1"});
  // One browser on each websocket, hence two registrations before anything is pushed.
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 2; }));
  daemon().PushStatus(Sample(512, {}));
  daemon().AddEvent(Event("3", "S1"));
  // Addresses are listed because a braced list copies its elements, while get() has to act on the
  // two clients themselves.
  for (auto* client : {&status, &events}) {
    auto finished = client->get();
    ASSERT_TRUE(finished) << finished.error().Text();
    ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
    // One message for each browser is enough to prove that the relay works again; the exact frames
    // are compared in the test with two browsers.
    EXPECT_EQ(testing::MessagesOf(finished->out, '0').size(), 1u) << finished->out;
  }
}

}  // namespace
}  // namespace serpiogate
