#include "standins/healthdoc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "call.h"
#include "healthdoc.grpc.pb.h"

namespace {

using namespace healthdocproto;
using standins_test::Call;
using standins_test::IsRefusal;
using standins_test::Ok;
using testing::ElementsAre;
using Stub = HealthdocService::Stub;

String Text(std::string content) {
  String text;
  text.set_content(std::move(content));
  return text;
}

// The name is the same for all, since the tests tell events apart by id and serial.
Event MakeEvent(std::string id, std::string serial) {
  Event event;
  event.set_id(std::move(id));
  event.set_serial(std::move(serial));
  event.set_name("Overtemperature");
  return event;
}

// Keeps the order of the reply, so that the ElementsAre checks cover order as well as content.
std::vector<std::string> Ids(const Events& events) {
  std::vector<std::string> ids;
  for (const auto& event : events.events()) ids.push_back(event.id());
  return ids;
}

class HealthdocTest : public testing::Test {
 protected:
  // Must come before the stub, which is connected to its address.
  standins::Healthdoc healthdoc_;
  std::unique_ptr<Stub> stub_ = standins_test::Connect<HealthdocService>(healthdoc_.Address());
};

TEST_F(HealthdocTest, StartsHealthyWithReleaseNotesAndVersionedInternalUnits) {
  // This reply holds the text "true", while the content of SystemState below is a real boolean.
  EXPECT_EQ(Call(*stub_, &Stub::HealthCheck).reply.content(), "true");
  EXPECT_TRUE(Call(*stub_, &Stub::SystemState).reply.content());

  // If the reply is not valid JSON, parse throws and GoogleTest reports the test as failed.
  auto notes = nlohmann::json::parse(Call(*stub_, &Stub::Changelog).reply.content());
  EXPECT_TRUE(notes["Tag"].is_string());
  EXPECT_TRUE(notes["Date"].is_string());
  EXPECT_TRUE(notes["Notes"].is_array());

  Units internal = Call(*stub_, &Stub::InternalUnits).reply;
  Units all = Call(*stub_, &Stub::AllUnits).reply;
  Versions versions = Call(*stub_, &Stub::InternalVersions).reply;
  // Without this check an empty list would let the loop below pass with nothing tested.
  ASSERT_GT(internal.items_size(), 0);
  EXPECT_GT(all.items_size(), internal.items_size());
  for (const auto& unit : internal.items()) {
    // Units and versions are matched by name, not by place in the list, and versions without an
    // internal unit do no harm.
    EXPECT_TRUE(std::ranges::any_of(versions.items(), [&](const auto& v) { return v.name() == unit.name(); }))
        << unit.name() << " has no version";
  }
}

TEST_F(HealthdocTest, PartyModeReadsBackAsSet) {
  // Going on, off and on again shows that the flag can be cleared too, and leaves it on for the
  // Snapshot check below.
  for (bool on : {true, false, true}) {
    Boolean flag;
    flag.set_content(on);
    ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetPartyMode, flag).status));
    EXPECT_EQ(Call(*stub_, &Stub::GetPartyMode).reply.content(), on);
  }
  EXPECT_TRUE(healthdoc_.Snapshot().party_mode);
}

TEST_F(HealthdocTest, SystemdCommandsChangeTheUnitsState) {
  const struct {
    std::string action;
    std::string unit;
    std::string refusal;  // empty: accepted
    std::string state;    // the unit's state afterwards
  } cases[] = {
      {"stop", "ssh.service", "", "inactive"},
      {"enable", "ssh.service", "", "inactive"},
      {"start", "ssh.service", "", "active"},
      {"stop", "confhub.service", "", "inactive"},
      {"restart", "confhub.service", "", "active"},
      {"reload", "confhub.service", "", "active"},
      {"disable", "confhub.service", "", "active"},
      {"kill", "confhub.service", "unknown action \"kill\"", "active"},
      {"start", "nosuch.service", "unit nosuch.service not found", ""},
  };
  for (const auto& c : cases) {
    SystemdRequest request;
    request.set_service(c.unit);
    request.set_action(c.action);
    grpc::Status status = Call(*stub_, &Stub::SystemdCommand, request).status;
    if (c.refusal.empty()) {
      EXPECT_TRUE(Ok(status)) << c.action << " " << c.unit;
    } else {
      EXPECT_TRUE(IsRefusal(status, c.refusal)) << c.action << " " << c.unit;
    }
    // An empty state marks the unit that does not exist, so there is nothing to look up.
    if (c.state.empty()) continue;
    Units units = Call(*stub_, &Stub::AllUnits).reply;
    auto unit = std::ranges::find(units.items(), c.unit, &Units::UnitInfo::name);
    // Stops the test here because the next line dereferences the iterator.
    ASSERT_NE(unit, units.items().end()) << c.unit;
    EXPECT_EQ(unit->activestate(), c.state) << c.action << " " << c.unit;
  }
  // InternalUnits lists the same unit records.
  EXPECT_EQ(Call(*stub_, &Stub::InternalUnits).reply.items(0).activestate(), "active");
}

TEST_F(HealthdocTest, LoggerSessionsAreRecordedAndSaved) {
  LogConfiguration session;
  session.set_name("night");
  session.set_tick(10);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::StartLogger, session).status));
  LoggerStatus status = Call(*stub_, &Stub::GetLoggerStatus).reply;
  EXPECT_TRUE(status.running());
  EXPECT_EQ(status.instance(), "night");
  // One session runs at a time; the refusal names the one that is running.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::StartLogger, session).status, "logger night is already running"));

  ASSERT_TRUE(Ok(Call(*stub_, &Stub::StopLogger).status));
  EXPECT_FALSE(Call(*stub_, &Stub::GetLoggerStatus).reply.running());
  Logs logs = Call(*stub_, &Stub::GetLogs).reply;
  ASSERT_EQ(logs.logs_size(), 1);
  EXPECT_EQ(logs.logs(0).name(), "night");
  // The path follows from the session name: "night" gives night.log.
  EXPECT_EQ(logs.logs(0).path(), "/data/log/night.log");
  // The first stop ended the session, so a second one has nothing to stop.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::StopLogger).status, "no logger is running"));

  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DeleteLogs).status));
  EXPECT_EQ(Call(*stub_, &Stub::GetLogs).reply.logs_size(), 0);
}

TEST_F(HealthdocTest, EventsAndMonitoredEventsAreListedAndDeleted) {
  healthdoc_.Edit([](auto& state) {
    // Three events, so that deleting the middle one shows that the others keep their order.
    state.events = {MakeEvent("1", "S1"), MakeEvent("2", "S1"), MakeEvent("3", "S1")};
    state.monitored = {MakeEvent("a", "S7"), MakeEvent("b", "S8"), MakeEvent("c", "S9")};
  });
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DeleteEvent, Text("2")).status));
  EXPECT_THAT(Ids(Call(*stub_, &Stub::GetEvents).reply), ElementsAre("1", "3"));
  // Deleting the same id again proves that the first call removed it.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::DeleteEvent, Text("2")).status, "event 2 not found"));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DeleteEvents).status));
  EXPECT_TRUE(Ids(Call(*stub_, &Stub::GetEvents).reply).empty());

  Strings serials;
  serials.add_content("S7");
  serials.add_content("S9");
  // The request selects by serial: S7 and S9 bring back a and c, while b, with S8, is left out.
  EXPECT_THAT(Ids(Call(*stub_, &Stub::MonitorGetEvents, serials).reply), ElementsAre("a", "c"));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::MonitorDeleteEvent, Text("c")).status));
  EXPECT_THAT(Ids(Call(*stub_, &Stub::MonitorGetEvents, serials).reply), ElementsAre("a"));
  // Deletes by the same selection of serials. By now c has gone by its id, so only a is removed.
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::MonitorDeleteEvents, serials).status));
  EXPECT_THAT(Ids(Call(*stub_, &Stub::MonitorGetEvents, serials).reply), ElementsAre());
  EXPECT_EQ(healthdoc_.Snapshot().monitored.size(), 1u);  // S8's event stays
}

TEST_F(HealthdocTest, StreamsSendNewEventsAndStatusSamples) {
  // The contexts are declared before the readers that use them, so they are destroyed after them.
  grpc::ClientContext events_context, status_context;
  auto events = stub_->EventStream(&events_context, EmptyMessage());
  auto samples = stub_->SystemStatusStream(&status_context, EmptyMessage());
  // Both streams must be open on the server before anything is sent, as the reads below wait for
  // those messages.
  ASSERT_TRUE(healthdoc_.fake().WaitForStreams("/healthdocproto.HealthdocService/EventStream", 1));
  ASSERT_TRUE(healthdoc_.fake().WaitForStreams("/healthdocproto.HealthdocService/SystemStatusStream", 1));

  healthdoc_.AddEvent(MakeEvent("9", "S1"));
  SystemStatusNotification sample;
  sample.set_memtotal(1024);
  sample.add_cpu(12.5f);
  healthdoc_.PushStatus(sample);

  Event event;
  // Read blocks until a message arrives or the stream ends, so no sleep is needed.
  ASSERT_TRUE(events->Read(&event));
  EXPECT_EQ(event.id(), "9");
  // AddEvent records the event as well as streaming it, so GetEvents lists it too.
  EXPECT_THAT(Ids(Call(*stub_, &Stub::GetEvents).reply), ElementsAre("9"));
  SystemStatusNotification received;
  ASSERT_TRUE(samples->Read(&received));
  EXPECT_EQ(received.memtotal(), 1024);
  // 12.5 has an exact float value, so comparing for equality is sound.
  EXPECT_THAT(received.cpu(), ElementsAre(12.5f));
}

}  // namespace
