// The cloud area's routes against the cloud link's stand-in: request, exact reply, the calls the
// cloud link received and what it holds afterwards.

#include <gtest/gtest.h>

#include <string>

#include "areas/area_fixture.h"
#include "areas/cloud/cloudlink_controller.h"
#include "areas/route_table.h"
#include "standins/cloudlink.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using Controller = cloud::CloudlinkController;
using State = standins::Cloudlink::State;

constexpr char kIntervalRange[] = R"j({"status":500,"msg":"rpc error: code = Unknown desc = value not valid (allowed 5-3600)"})j";
constexpr char kDelayRange[] = R"j({"status":500,"msg":"rpc error: code = Unknown desc = value not valid (allowed 5-30)"})j";
constexpr char kNotConnected[] = R"({"status":500,"msg":"rpc error: code = Unknown desc = client not connected"})";

void Connected(State& s) {
  s.connected = s.bootstrapped = true;
  auto& t = s.telemetry;
  t.set_datebegin("2026-12-31T10:00:00Z");
  t.set_dateend("2026-12-31T11:00:00Z");
  t.set_sentmessages(12);
  t.set_receivedmessages(7);
  t.set_averagesentmessagesize(310);
  t.set_averagereceivedmessagesize(95);
  t.set_bootstrapattempts(1);
  t.set_connectionattempts(9000000000);  // beyond 32 bits
}

using Case = testing::StandinRoute<State>;

TEST(CloudAreaTest, RoutesAgainstTheCloudLink) {
  const auto interval = [](int seconds) {
    return [seconds](const State& s) { EXPECT_EQ(s.report_interval, seconds); };
  };
  const auto delay = [](int seconds) { return [seconds](const State& s) { EXPECT_EQ(s.startup_delay, seconds); }; };
  const Case cases[] = {
      {"bootstrap", "GET", "/cloud/bootstrap", "", Connected, 200, R"({"Value":true})", {"IsBootstrapped{}"}},
      {"not connected", "GET", "/cloud/connection", "", nullptr, 200, R"({"Value":false})", {"IsConnected{}"}},
      {"report interval", "GET", "/cloud/report-interval", "", nullptr, 200, R"({"Value":60})", {"GetReportInterval{}"}},
      {"report interval below the range", "PUT", "/cloud/report-interval", R"({"Value":4})", nullptr, 500,
       kIntervalRange, {"SetReportInterval{Value: 4}"}, interval(60)},
      {"lowest report interval", "PUT", "/cloud/report-interval", R"({"Value":5})", nullptr, 200, "",
       {"SetReportInterval{Value: 5}"}, interval(5)},
      {"highest report interval", "PUT", "/cloud/report-interval", R"({"Value":3600})", nullptr, 200, "",
       {"SetReportInterval{Value: 3600}"}, interval(3600)},
      {"text as report interval", "PUT", "/cloud/report-interval", R"({"Value":"60"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type int32"})", {}},
      {"start-up delay", "GET", "/cloud/startup-delay", "", nullptr, 200, R"({"Value":5})", {"GetStartupDelay{}"}},
      {"no Value sends 0", "PUT", "/cloud/startup-delay", "{}", nullptr, 500, kDelayRange, {"SetStartupDelay{}"},
       delay(5)},
      {"start-up delay in range", "PUT", "/cloud/startup-delay", R"({"Value":30})", nullptr, 200, "",
       {"SetStartupDelay{Value: 30}"}, delay(30)},
      {"website", "GET", "/cloud/website", "", nullptr, 200, R"({"Value":"https://cloud.invalid"})",
       {"WebsiteAddress{}"}},
      {"telemetry, counters as texts", "GET", "/cloud/telemetry", "", Connected, 200,
       R"({"AverageReceivedMessageSize":"95","AverageSentMessageSize":"310","BootstrapAttempts":"1",)"
       R"("ConnectionAttempts":"9000000000","DateBegin":"2026-12-31T10:00:00Z","DateEnd":"2026-12-31T11:00:00Z",)"
       R"("ReceivedMessages":"7","SentMessages":"12"})",
       {"GetTelemetry{}"}},
      {"telemetry before the client", "GET", "/cloud/telemetry", "", nullptr, 500, kNotConnected, {"GetTelemetry{}"}},
      {"status", "GET", "/v2/cloud", "", Connected, 200,
       R"({"Website":"https://cloud.invalid","ReportInterval":60,"StartupDelay":5,"Bootstrapped":true,"Connected":true})",
       {"WebsiteAddress{}", "GetReportInterval{}", "GetStartupDelay{}", "IsBootstrapped{}", "IsConnected{}"}},
      {"nothing to change", "PUT", "/v2/cloud", "{}", nullptr, 200, "", {}},
      {"nulls change nothing", "PUT", "/v2/cloud", R"({"ReportInterval":null,"StartupDelay":null})", nullptr, 200, "",
       {}},
      {"both, the delay refused", "PUT", "/v2/cloud", R"({"ReportInterval":60,"StartupDelay":99})",
       [](State& s) { s.report_interval = 300; }, 500, kDelayRange,
       {"SetReportInterval{Value: 60}", "SetStartupDelay{Value: 99}"}, interval(60)},
      {"the interval first, whatever the key order", "PUT", "/v2/cloud", R"({"StartupDelay":10,"ReportInterval":4})",
       nullptr, 500, kIntervalRange, {"SetReportInterval{Value: 4}"}, delay(5)},
      {"the delay alone", "PUT", "/v2/cloud", R"({"StartupDelay":10})", nullptr, 200, "", {"SetStartupDelay{Value: 10}"},
       delay(10)},
      {"text as a setting", "PUT", "/v2/cloud", R"({"StartupDelay":"10"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field StartupDelay of type int32"})", {}},
      {"telemetry, counters as numbers", "GET", "/v2/cloud/telemetry", "", Connected, 200,
       R"({"DateBegin":"2026-12-31T10:00:00Z","DateEnd":"2026-12-31T11:00:00Z","SentMessages":12,"ReceivedMessages":7,)"
       R"("AverageSentMessageSize":310,"AverageReceivedMessageSize":95,"BootstrapAttempts":1,"ConnectionAttempts":9000000000})",
       {"GetTelemetry{}"}},
      {"telemetry v2 before the client", "GET", "/v2/cloud/telemetry", "", nullptr, 500, kNotConnected,
       {"GetTelemetry{}"}},
  };
  testing::RunStandinRoutes<Controller, standins::Cloudlink>("cloud", "CLOUDLINK", cases);
}

// The status stops at the first failing call and writes nothing of the others.
TEST(CloudAreaTest, TheStatusStopsAtTheFirstFailingCall) {
  testing::ExpectStopsAtTheFailingCall<Controller, standins::Cloudlink>(
      "cloud", "CLOUDLINK", "/v2/cloud", "/cloudlinkproto.CloudlinkService/",
      {"WebsiteAddress", "GetReportInterval", "GetStartupDelay", "IsBootstrapped", "IsConnected"},
      {grpc::StatusCode::UNAVAILABLE, "down"}, R"({"status":500,"msg":"rpc error: code = Unavailable desc = down"})");
}

TEST(CloudAreaTest, TheCloudLinkDownAnswers500) {
  testing::ExpectUnavailable<Controller>("cloud", "CLOUDLINK", "GET", "/v2/cloud");
  testing::ExpectUnavailable<Controller>("cloud", "CLOUDLINK", "GET", "/cloud/connection");
}

TEST(CloudAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Cloudlink link;
  AreaFixture<Controller> area("cloud", "CLOUDLINK", link.Address());
  testing::ExpectRoutesDocumented(area.router(), {"GET /cloud/bootstrap", "GET /cloud/connection",
                                                  "GET /cloud/report-interval", "PUT /cloud/report-interval",
                                                  "GET /cloud/startup-delay", "PUT /cloud/startup-delay",
                                                  "GET /cloud/telemetry", "GET /cloud/website", "GET /v2/cloud",
                                                  "PUT /v2/cloud", "GET /v2/cloud/telemetry"});
}

}  // namespace
}  // namespace serpiogate
