// The DSP area against simhal: every route's reply and the call simhal received, the errors, the
// last-editor step, and both websockets with a client library that is not the gateway's.

#include "areas/dsp/dsp_controller.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakegrpc/fake_server.h"
#include "frame/docs.h"
#include "hal_area.h"
#include "service.grpc.pb.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::HalArea;
using Calls = std::vector<std::string>;
using Case = testing::RouteCase;
namespace hal = ::serverProtoFiles;

// A reply of the daemon whose texts the test does not fix.
const std::string kTyped = R"({"Type":"...)";
// The address of one block as simhal logs it in a request. The expected calls are composed from
// it, so it must match the logged text character for character.
const std::string kVolume = R"(Section: "INPUT" Channel: "CHL001" Block: "VOLUME01")";

// Each test gets a gateway area of its own on a fresh simhal, so values set in one test are not
// seen by the next. The 20 ms autosend interval keeps the websocket tests short. Device() goes to
// simhal directly, past the gateway, which lets a test act as another editor of the device and
// read the flag without involving the code under test.
class DspTest : public ::testing::Test {
 protected:
  HalArea<dsp::DspController> area_{"dsp", {.autosend_interval = 20ms}};

  std::unique_ptr<hal::DeviceFunctions::Stub> Device() {
    return hal::DeviceFunctions::NewStub(grpc::CreateChannel(area_.hal().Address(), grpc::InsecureChannelCredentials()));
  }
  // A failing ASSERT leaves just this helper, not the calling test, which then goes on with the
  // flag unchanged.
  void SetEditor(hal::EditorFlag::Editors editor) {
    grpc::ClientContext context;
    hal::EditorFlag flag;
    flag.set_lasteditor(editor);
    hal::GenericResponse reply;
    ASSERT_TRUE(Device()->SetLastEditorFlag(&context, flag, &reply).ok());
  }
  // Makes a real GetLastEditorFlag call, so a test that counts such calls has to do so before it
  // asks for the editor.
  hal::EditorFlag::Editors Editor() {
    grpc::ClientContext context;
    hal::EditorFlag flag;
    EXPECT_TRUE(Device()->GetLastEditorFlag(&context, hal::EmptyRequest(), &flag).ok());
    return flag.lasteditor();
  }
};

// The cases run in order on one simhal and some depend on earlier ones: GAIN reads 0.000000, is
// set to -3.5, and then reads -3.500000. An empty call list says that the gateway refused the
// request without asking the daemon. Expected replies that end in "..." fix just the beginning of
// the body.
TEST_F(DspTest, ParameterRoutesPassValuesAndRepliesThrough) {
  // Some cases mark limits. 1e40 parses as a number but exceeds the float32 range of about 3.4e38,
  // so it is refused with 400. "GAIN/delta" without a number matches the plain value route, which
  // tries to parse "delta". The interval -5 is a valid integer, so it reaches the daemon and comes
  // back as 500, while 5x fails in the gateway with 400. In OUT%50UT, %50 is the letter P, so the
  // daemon sees OUTPUT.
  const Case cases[] = {
      {"GET", "/dsp/INPUT/CHL001/VOLUME01/GAIN", "", 200, R"({"Type":"float","Result":"0.000000"})",
       {"GetValue{" + kVolume + R"( Parameter: "GAIN"})"}},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-3.5", "", 200, "",
       {"SetValue{" + kVolume + R"( Parameter: "GAIN" Value: "-3.500000"})"}},
      {"GET", "/dsp/INPUT/CHL001/VOLUME01/GAIN", "", 200, R"({"Type":"float","Result":"-3.500000"})",
       {"GetValue{" + kVolume + R"( Parameter: "GAIN"})"}},
      // A float32 value, sent with six decimals.
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/0.1", "", 200, "",
       {"SetValue{" + kVolume + R"( Parameter: "GAIN" Value: "0.100000"})"}},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/abc", "", 400,
       R"({"status":400,"msg":"strconv.ParseFloat: parsing \"abc\": invalid syntax"})", {}},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/1e40", "", 400,
       R"({"status":400,"msg":"strconv.ParseFloat: parsing \"1e40\": value out of range"})", {}},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/delta/1", "", 200, "",
       {"SetValueDelta{" + kVolume + R"( Parameter: "GAIN" Value: "1.000000"})"}},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/delta", "", 400,
       R"({"status":400,"msg":"strconv.ParseFloat: parsing \"delta\": invalid syntax"})", {}},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/delta/x1", "", 400,
       R"({"status":400,"msg":"strconv.ParseFloat: parsing \"x1\": invalid syntax"})", {}},
      {"GET", "/dsp/INPUT/CHL001", "", 200, kTyped, {R"(GetSectionChannel{Parameter1: "INPUT" Parameter2: "CHL001"})"}},
      {"PUT", "/dsp/filter/type/INPUT/CHL001/FILTER01/LS_FILTER", "", 200, "",
       {R"(SetFilterType{Section: "INPUT" Channel: "CHL001" Block: "FILTER01" Parameter: "type" Value: "LS_FILTER"})"}},
      {"GET", "/dsp/filter/type/INPUT/CHL001/FILTER01", "", 200, kTyped,
       {R"(GetFilterType{Section: "INPUT" Channel: "CHL001" Block: "FILTER01"})"}},
      {"GET", "/dsp/scheme", "", 200, kTyped, {"GetScheme{}"}},
      {"GET", "/dsp/scheme-valorized", "", 200, kTyped, {"GetValorizedDspScheme{}"}},
      {"GET", "/dsp/channels", "", 200, kTyped, {"GetNumberOfChannels{}"}},
      {"GET", "/dsp/bypass/INPUT/CHL001/VOLUME01", "", 200, kTyped, {"GetBlockBypassStatus{" + kVolume + "}"}},
      {"PUT", "/dsp/bypass/INPUT/CHL001/VOLUME01", "", 200, "", {"BypassBlock{" + kVolume + "}"}},
      {"DELETE", "/dsp/bypass/INPUT/CHL001/VOLUME01", "", 200, "", {"RemoveBypassOnBlock{" + kVolume + "}"}},
      {"PUT", "/dsp/copy-channel-filters/OUTPUT/CHL001/CHL002", "", 200, "",
       {R"(CopyChannelFilters{Section: "OUTPUT" Channel: "CHL001" Destination: "CHL002"})"}},
      {"PUT", "/dsp/reset/INPUT/CHL001", "", 200, "", {R"(ResetAllBlocks{Parameter1: "INPUT" Parameter2: "CHL001"})"}},
      {"PUT", "/dsp/reset/INPUT/CHL001/VOLUME01", "", 200, "", {"ResetBlock{" + kVolume + "}"}},
      // The literal segments win over the parameters; a percent-encoded value is decoded.
      {"PUT", "/dsp/autosend/set-interval/50", "", 200, "", {R"(SetAutosendInterval{Parameter: "50"})"}},
      // What the daemon refuses is its answer, with its text.
      {"PUT", "/dsp/autosend/set-interval/-5", "", 500, R"({"status":500,"msg":"rpc error: code = Unknown desc = invalid interval value...)",
       {R"(SetAutosendInterval{Parameter: "-5"})"}},
      {"PUT", "/dsp/autosend/set-interval/5x", "", 400,
       R"({"status":400,"msg":"strconv.Atoi: parsing \"5x\": invalid syntax"})", {}},
      {"PUT", "/dsp/autosend/start/CHL001/INPUT", "", 200, "",
       {R"(StartAutosendData{Parameter1: "CHL001" Parameter2: "INPUT"})"}},
      {"PUT", "/dsp/autosend/stop/CHL001/INPUT", "", 200, "", {R"(StopAutosendData{Parameter1: "CHL001" Parameter2: "INPUT"})"}},
      {"GET", "/dsp/OUT%50UT/CHL001/VOLUME01/GAIN", "", 200, R"({"Type":"float","Result":"0.000000"})",
       {R"(GetValue{Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN"})"}},
  };
  for (const auto& c : cases) area_.Check(c);
}

// Fixes the full replies that the route table checks by their beginning alone, on a simhal nobody
// has changed. Result is text whatever Type says: the channel count is "4" and the bypass state
// "false", both in quotes.
TEST_F(DspTest, FilterTypeAndBypassRepliesAreTheDaemons) {
  EXPECT_EQ(area_.Serve("GET", "/dsp/filter/type/INPUT/CHL001/FILTER01").body,
            R"({"Type":"string","Result":"PARAMETRIC_FILTER"})");
  EXPECT_EQ(area_.Serve("GET", "/dsp/bypass/INPUT/CHL001/VOLUME01").body, R"({"Type":"bool","Result":"false"})");
  EXPECT_EQ(area_.Serve("GET", "/dsp/channels").body, R"({"Type":"int","Result":"4"})");
}

// In the v2 routes one path leads to different calls. A bypass PUT calls BypassBlock for true and
// RemoveBypassOnBlock for false, and "{}" counts as false because a missing Value is the zero
// value. DELETE resets one block if the query names it, and the whole channel if it does not. Keys
// in the body match without regard to case, so "value" works like "Value".
TEST_F(DspTest, SecondFormRoutesReadQueriesAndBodies) {
  const std::string query = "?section=INPUT&channel=CHL001&block=VOLUME01";
  // Order matters here too: the second GET expects true because the PUT before it set the bypass.
  const Case cases[] = {
      {"GET", "/v2/dsp/bypass" + query, "", 200, R"({"Value":false})", {"GetBlockBypassStatus{" + kVolume + "}"}},
      {"PUT", "/v2/dsp/bypass" + query, R"({"Value":true})", 200, "", {"BypassBlock{" + kVolume + "}"}},
      {"GET", "/v2/dsp/bypass" + query, "", 200, R"({"Value":true})", {"GetBlockBypassStatus{" + kVolume + "}"}},
      {"PUT", "/v2/dsp/bypass" + query, "{}", 200, "", {"RemoveBypassOnBlock{" + kVolume + "}"}},
      {"PUT", "/v2/dsp/bypass" + query, R"({"value":true})", 200, "", {"BypassBlock{" + kVolume + "}"}},
      {"PUT", "/v2/dsp/bypass" + query, "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"PUT", "/v2/dsp/bypass" + query, R"({"Value":1})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Value of type bool"})", {}},
      {"PUT", "/v2/dsp/bypass" + query, R"({"Value":)", 400, R"({"status":400,"msg":"json: ...)", {}},
      {"PUT", "/v2/dsp/bypass-toggle" + query, "", 200, "", {"ToggleBypass{" + kVolume + "}"}},
      {"DELETE", "/v2/dsp?section=INPUT&channel=CHL001", "", 200, "",
       {R"(ResetAllBlocks{Parameter1: "INPUT" Parameter2: "CHL001"})"}},
      {"DELETE", "/v2/dsp" + query, "", 200, "", {"ResetBlock{" + kVolume + "}"}},
      {"PUT", "/v2/dsp/copy/OUTPUT/CHL001/CHL003", "", 200, "",
       {R"(CopyChannelFilters{Section: "OUTPUT" Channel: "CHL001" Destination: "CHL003"})"}},
      // The scheme as a document, its sections in key order.
      {"GET", "/v2/dsp", "", 200, R"({"FACTORY":{"CHL001":{...)", {"GetValorizedDspScheme{}"}},
  };
  for (const auto& c : cases) area_.Check(c);
}

TEST_F(DspTest, BypassIsTrueOnlyForTheExactText) {
  // simhal answers "true" and "false"; other texts come from a daemon that answers otherwise.
  struct Reply {
    std::string result;
    std::string value;
  };
  const Reply replies[] = {{"true", "true"}, {"True", "false"}, {"1", "false"}, {"", "false"}};
  for (const auto& reply : replies) {
    // A new server and a new service for each text. The address goes into the environment before
    // Init(), and the service is called directly, so the conversion from text to bool is seen
    // without any HTTP in between.
    fakegrpc::FakeServer fake;
    hal::GenericResponse response;
    response.set_result(reply.result);
    fake.Reply("/serverProtoFiles.DspFunctions/GetBlockBypassStatus", response);
    ::setenv("DSP_GRPC_SERVER_URL", fake.Address().c_str(), 1);
    dsp::DspService service;
    ASSERT_TRUE(service.Init());
    auto bypassed = service.GetBypassStatus_v2("INPUT", "CHL001", "VOLUME01");
    ASSERT_TRUE(bypassed) << bypassed.error().Text();
    // The bool is turned back into text for comparison, and the daemon's text is printed on
    // failure. "True" and "1" must both come out false.
    EXPECT_EQ(*bypassed ? "true" : "false", reply.value) << reply.result;
  }
}

// The v2 route parses the scheme the daemon returns as text. A text that cannot be parsed must
// become an error reply with status 500 and not a broken document with status 200.
TEST_F(DspTest, SchemeThatIsNoJsonAnswers500) {
  fakegrpc::FakeServer fake;
  hal::GenericResponse response;
  response.set_result("not json");
  fake.Reply("/serverProtoFiles.DspFunctions/GetValorizedDspScheme", response);
  ::setenv("DSP_GRPC_SERVER_URL", fake.Address().c_str(), 1);
  // The sink drops the log lines; this test looks at replies alone.
  basekit::Logger log(basekit::LogStyle::kPlain, [](std::string_view) {});
  // A second controller and gateway are needed because the fixture's area is connected to simhal,
  // whose scheme is valid JSON.
  dsp::DspController controller;
  testing::ServedGateway gateway(log);
  ASSERT_TRUE(controller.Init(gateway.router(), "dsp"));
  auto answer = gateway.Serve("GET", "/v2/dsp");
  EXPECT_EQ(answer.status, 500);
  // Just the beginning is compared, as the rest of the message is the parser's own wording.
  EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":"json: parse error)")) << answer.body;
  // An empty text is not a JSON document either. The gateway stays the same and the fake's reply
  // is replaced, so this also shows that the route still answers after the first failure.
  response.set_result("");
  fake.Reply("/serverProtoFiles.DspFunctions/GetValorizedDspScheme", response);
  answer = gateway.Serve("GET", "/v2/dsp");
  EXPECT_EQ(answer.status, 500);
  EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":"json: )")) << answer.body;
}

// Both forms of the routes work on the same configuration in simhal: the first passes texts
// through, the second converts to numbers and bools on reading and back to texts on writing. The
// PUTs in the table leave changes behind for the checks at the end, so their order and values are
// part of the test.
TEST_F(DspTest, OutputConfigurationRoutes) {
  const std::string first = R"({"Channel":"CHL001","Qty":"1","Matchqty":"0","Matchguid":"0","Guid":"0","Balancing":"false","SpeakerImpedance":"8"})";
  // In the v2 apply route, Value counts channels from zero and -1 stands for all of them. The
  // daemon counts from one, so 0 is sent as "1" and 3 as "4".
  const Case cases[] = {
      // The first form leaves out empty texts, zeros and false.
      {"GET", "/dsp/output-configuration", "", 200, R"({"conf":[)" + first + ",...", {"GetOutputConfiguration{}"}},
      {"GET", "/v2/dsp/output-configuration", "", 200,
       R"([{"Index":0,"Channel":"CHL001","Preset":"","Qty":1,"Match":"","MatchQty":0,"MatchGuid":0,"Guid":0,"Balancing":false,"SpeakerImpedance":8,"Multi":false,"Disabled":false,"State":0},{"Index":1,"Channel":"CHL002",...)",
       {"GetOutputConfiguration{}"}},
      {"PUT", "/dsp/output-configuration/apply", "", 200, "", {"ApplyOutputConfiguration{}"}},
      {"PUT", "/dsp/output-configuration/apply/CHL002", "", 200, "", {R"(ApplyOutputConfigurationOnChannel{Parameter: "CHL002"})"}},
      {"PUT", "/dsp/output-configuration/onchannel",
       R"({"Channel":"CHL002","Preset":"Two","Qty":"2","Match":"M","Matchqty":"1","Matchguid":"20","Guid":"10","Balancing":"True","SpeakerImpedance":"4","State":3,"Other":1})",
       200, "",
       {R"(SetOutConfOnChannel{Channel: "CHL002" Preset: "Two" Qty: "2" Match: "M" Matchqty: "1" Matchguid: "20" Guid: "10" Balancing: "True" SpeakerImpedance: "4" State: 3})"}},
      {"PUT", "/dsp/output-configuration/onchannel", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"PUT", "/dsp/output-configuration/onchannel", R"({"Qty":2})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Qty of type string"})", {}},
      // The HAL's texts read back as numbers; what is not a number is 0, and only "true" is true.
      {"GET", "/v2/dsp/output-configuration", "", 200,
       R"([{"Index":0,"Channel":"CHL001",...)", {"GetOutputConfiguration{}"}},
      {"PUT", "/v2/dsp/output-configuration",
       R"({"Index":5,"Channel":"CHL003","Preset":"P","Qty":2,"Match":"M","MatchQty":1,"MatchGuid":20,"Guid":10,"Balancing":true,"SpeakerImpedance":8,"State":1})",
       200, "",
       {R"(SetOutConfOnChannel{Channel: "CHL003" Preset: "P" Qty: "2" Match: "M" Matchqty: "1" Matchguid: "20" Guid: "10" Balancing: "true" SpeakerImpedance: "8" State: 1})"}},
      {"PUT", "/v2/dsp/output-configuration", R"({"Qty":"2"})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Qty of type int32"})", {}},
      {"PUT", "/v2/dsp/output-configuration/apply", R"({"Value":-1})", 200, "", {"ApplyOutputConfiguration{}"}},
      {"PUT", "/v2/dsp/output-configuration/apply", R"({"Value":0})", 200, "",
       {R"(ApplyOutputConfigurationOnChannel{Parameter: "1"})"}},
      {"PUT", "/v2/dsp/output-configuration/apply", R"({"Value":3})", 200, "",
       {R"(ApplyOutputConfigurationOnChannel{Parameter: "4"})"}},
      {"PUT", "/v2/dsp/output-configuration/apply", R"({"Value":"0"})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type int32"})", {}},
  };
  for (const auto& c : cases) area_.Check(c);

  // What the routes stored reads back typed, with Multi and Disabled false.
  const auto answer = area_.Serve("GET", "/v2/dsp/output-configuration");
  // CHL002 was written through the first form with Balancing "True". The daemon keeps that text,
  // and the v2 reading gives false because it is not exactly "true".
  EXPECT_NE(answer.body.find(R"({"Index":1,"Channel":"CHL002","Preset":"Two","Qty":2,"Match":"M","MatchQty":1,"MatchGuid":20,"Guid":10,"Balancing":false,"SpeakerImpedance":4,"Multi":false,"Disabled":false,"State":3})"),
            std::string::npos)
      << answer.body;
  // CHL003 was sent with Index 5 but reads back as 2, its place in the list. The index in a
  // written record has no effect; Channel decides which entry changes.
  EXPECT_NE(answer.body.find(R"({"Index":2,"Channel":"CHL003","Preset":"P","Qty":2,"Match":"M","MatchQty":1,"MatchGuid":20,"Guid":10,"Balancing":true,"SpeakerImpedance":8,"Multi":false,"Disabled":false,"State":1})"),
            std::string::npos)
      << answer.body;
}

// Tests the conversion and the JSON form on plain records, without a daemon. The first entry
// covers number texts: "2" becomes 2, "" and "x" become 0, and "-4" keeps its sign. Its Balancing
// "True" becomes false.
TEST(DspRecordsTest, OutputConfigurationConversions) {
  // Texts that are no numbers read as 0; Balancing is true for "true" alone.
  const std::vector<dsp::OutConfEntry> entries = {
      {.Channel = "CHL001", .Qty = "2", .Matchqty = "", .Guid = "x", .Balancing = "True", .SpeakerImpedance = "-4"},
      {.Channel = "CHL002", .Balancing = "true", .State = 7, .Multi = true, .Disabled = true}};
  // Index comes from the position in the vector, so the output keeps the order of the input and
  // starts at 0.
  const auto responses = dsp::ToResponses(entries);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(jsontext::Marshal(responses).value(),
            R"([{"Index":0,"Channel":"CHL001","Preset":"","Qty":2,"Match":"","MatchQty":0,"MatchGuid":0,"Guid":0,"Balancing":false,"SpeakerImpedance":-4,"Multi":false,"Disabled":false,"State":0},)"
            R"({"Index":1,"Channel":"CHL002","Preset":"","Qty":0,"Match":"","MatchQty":0,"MatchGuid":0,"Guid":0,"Balancing":true,"SpeakerImpedance":0,"Multi":true,"Disabled":true,"State":7}])");
  // The first form omits what is empty, at both levels: a configuration without entries is "{}",
  // while one blank entry still appears as an empty object in the list.
  EXPECT_EQ(jsontext::Marshal(dsp::OutConf{}).value(), "{}");
  EXPECT_EQ(jsontext::Marshal(dsp::OutConf{{entries[1]}}).value(),
            R"({"conf":[{"Channel":"CHL002","Balancing":"true","State":7,"Multi":true,"Disabled":true}]})");
  EXPECT_EQ(jsontext::Marshal(dsp::OutConf{{dsp::OutConfEntry{}}}).value(), R"({"conf":[{}]})");
}

// Each row names a route and the daemon call that is made to fail under it. Routes that choose
// between calls appear once for each choice, such as DELETE /v2/dsp with and without a block, and
// apply with -1 and 1. Where a row has a body, it is one that decodes, because a bad body would
// end in 400 before the call.
TEST_F(DspTest, EveryRouteAnswers500WithTheCallsStatusText) {
  const std::string query = "?section=INPUT&channel=CHL001&block=VOLUME01";
  const testing::FailingRoute routes[] = {
      {"GET", "/dsp/INPUT/CHL001", "", "GetSectionChannel"},
      {"GET", "/dsp/INPUT/CHL001/VOLUME01/GAIN", "", "GetValue"},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/1", "", "SetValue"},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/delta/1", "", "SetValueDelta"},
      {"PUT", "/dsp/autosend/set-interval/100", "", "SetAutosendInterval"},
      {"PUT", "/dsp/autosend/start/CHL001/INPUT", "", "StartAutosendData"},
      {"PUT", "/dsp/autosend/stop/CHL001/INPUT", "", "StopAutosendData"},
      {"GET", "/dsp/filter/type/INPUT/CHL001/FILTER01", "", "GetFilterType"},
      {"PUT", "/dsp/filter/type/INPUT/CHL001/FILTER01/LS_FILTER", "", "SetFilterType"},
      {"GET", "/dsp/scheme", "", "GetScheme"},
      {"GET", "/dsp/scheme-valorized", "", "GetValorizedDspScheme"},
      {"GET", "/dsp/channels", "", "GetNumberOfChannels"},
      {"GET", "/dsp/bypass/INPUT/CHL001/VOLUME01", "", "GetBlockBypassStatus"},
      {"PUT", "/dsp/bypass/INPUT/CHL001/VOLUME01", "", "BypassBlock"},
      {"DELETE", "/dsp/bypass/INPUT/CHL001/VOLUME01", "", "RemoveBypassOnBlock"},
      {"PUT", "/dsp/copy-channel-filters/OUTPUT/CHL001/CHL002", "", "CopyChannelFilters"},
      {"PUT", "/dsp/reset/INPUT/CHL001", "", "ResetAllBlocks"},
      {"PUT", "/dsp/reset/INPUT/CHL001/VOLUME01", "", "ResetBlock"},
      {"GET", "/dsp/output-configuration", "", "GetOutputConfiguration"},
      {"PUT", "/dsp/output-configuration/apply", "", "ApplyOutputConfiguration"},
      {"PUT", "/dsp/output-configuration/apply/CHL001", "", "ApplyOutputConfigurationOnChannel"},
      {"PUT", "/dsp/output-configuration/onchannel", "{}", "SetOutConfOnChannel"},
      {"GET", "/v2/dsp", "", "GetValorizedDspScheme"},
      {"DELETE", "/v2/dsp" + query, "", "ResetBlock"},
      {"DELETE", "/v2/dsp?section=INPUT&channel=CHL001", "", "ResetAllBlocks"},
      {"GET", "/v2/dsp/bypass" + query, "", "GetBlockBypassStatus"},
      {"PUT", "/v2/dsp/bypass" + query, "{}", "RemoveBypassOnBlock"},
      {"PUT", "/v2/dsp/bypass-toggle" + query, "", "ToggleBypass"},
      {"PUT", "/v2/dsp/copy/OUTPUT/CHL001/CHL002", "", "CopyChannelFilters"},
      {"GET", "/v2/dsp/output-configuration", "", "GetOutputConfiguration"},
      {"PUT", "/v2/dsp/output-configuration", "{}", "SetOutConfOnChannel"},
      {"PUT", "/v2/dsp/output-configuration/apply", R"({"Value":-1})", "ApplyOutputConfiguration"},
      {"PUT", "/v2/dsp/output-configuration/apply", R"({"Value":1})", "ApplyOutputConfigurationOnChannel"},
  };
  // The same text is planted for all rows, so a reply without it would show that a route hides the
  // daemon's message.
  for (const auto& route : routes) area_.CheckFailure(route, "dsp busy");
  // The daemon's own refusal is a 500 too, with its text.
  const auto refused = area_.Serve("GET", "/dsp/INPUT/CHL001/VOLUME09/GAIN");
  EXPECT_EQ(refused.status, 500);
  EXPECT_TRUE(refused.body.starts_with(R"({"status":500,"msg":"rpc error: code = Unknown desc = )")) << refused.body;
}

// After an editing write the gateway reads the last-editor flag and, if another editor holds it,
// sets it to SERPIO. This step runs apart from the reply, so the test polls for the change instead
// of checking right after Serve. To show that a step did not run, it waits a while and then counts
// the calls.
TEST_F(DspTest, EditingWritesGiveTheLastEditorBackToThisGateway) {
  const std::pair<std::string, std::string> writes[] = {
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-3.5"},
      {"PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/delta/1"},
      {"PUT", "/dsp/filter/type/INPUT/CHL001/FILTER01/LS_FILTER"},
      {"PUT", "/dsp/copy-channel-filters/OUTPUT/CHL001/CHL002"},
      {"PUT", "/v2/dsp/copy/OUTPUT/CHL001/CHL002"},
  };
  for (const auto& [method, target] : writes) {
    // The flag is handed to the other editor before each write; otherwise the change made by the
    // previous round would satisfy the check.
    SetEditor(hal::EditorFlag::TALMORA);
    // Clears the log of the SetLastEditorFlag call just made by SetEditor, so that entry [0] below
    // is the gateway's own.
    area_.Forget();
    EXPECT_EQ(area_.Serve(method, target).status, 200) << target;
    // Logged on arrival: the flag changes a moment later.
    ASSERT_TRUE(testing::WaitFor([&] { return Editor() == hal::EditorFlag::SERPIO; })) << target;
    EXPECT_EQ(area_.hal().Calls("SetLastEditorFlag")[0].request, "") << target;  // SERPIO is the zero value
  }
  // A failed write claims the flag too.
  SetEditor(hal::EditorFlag::TALMORA);
  // Forgetting comes before the failure is planted, and the failure is limited to one call, so the
  // next write in this test goes through again.
  area_.Forget();
  area_.hal().Fail("SetValue", grpc::StatusCode::UNKNOWN, "refused", 1);
  EXPECT_EQ(area_.Serve("PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-3.5").status, 500);
  ASSERT_TRUE(testing::WaitFor([&] { return Editor() == hal::EditorFlag::SERPIO; }));

  // A failed read leaves the flag alone.
  SetEditor(hal::EditorFlag::TALMORA);
  area_.Forget();
  // If the gateway cannot learn who holds the flag, it must not claim it. The write itself still
  // succeeds with 200, since the flag step has no part in the reply.
  area_.hal().Fail("GetLastEditorFlag", grpc::StatusCode::UNAVAILABLE, "down", 1);
  EXPECT_EQ(area_.Serve("PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-3").status, 200);
  // Waits until the step has made its one read. Without this, the counts below could be taken
  // before the step has begun.
  ASSERT_TRUE(area_.hal().WaitForCalls("GetLastEditorFlag", 1));
  // Bypass, reset and output-configuration writes do not claim it.
  for (const std::string target : {"/dsp/bypass/INPUT/CHL001/VOLUME01", "/dsp/reset/INPUT/CHL001",
                                   "/dsp/output-configuration/apply"}) {
    EXPECT_EQ(area_.Serve("PUT", target).status, 200) << target;
  }
  std::this_thread::sleep_for(200ms);  // time for a step that should not run
  EXPECT_EQ(area_.hal().CallCount("SetLastEditorFlag"), 0);
  // One read in total, the failed one: the bypass, reset and apply writes did not even look at the
  // flag. This is counted before Editor(), which makes the same call.
  EXPECT_EQ(area_.hal().CallCount("GetLastEditorFlag"), 1);
  EXPECT_EQ(Editor(), hal::EditorFlag::TALMORA);

  // With the flag already this gateway's, the step only reads it. (Last: a step still reading the
  // flag would see a later change of it.)
  SetEditor(hal::EditorFlag::SERPIO);
  area_.Forget();
  EXPECT_EQ(area_.Serve("PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-3").status, 200);
  // The read proves that the step ran; the pause after it gives a wrong write time to show up.
  ASSERT_TRUE(area_.hal().WaitForCalls("GetLastEditorFlag", 1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(area_.hal().CallCount("SetLastEditorFlag"), 0);
}

// The messages a client of the script read, per client, in order.
std::vector<std::vector<std::string>> PerClient(const std::string& out, int clients) {
  // One list per client, filled by client number, so a client that read nothing still has an empty
  // list at its place.
  std::vector<std::vector<std::string>> messages(static_cast<std::size_t>(clients));
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A message line is the client's number, a blank and the text: "1 {...}" adds "{...}" to
    // messages[1]. Lines without a blank are the script's own notes and are skipped. Cutting at
    // the first blank keeps further blanks inside the message.
    const auto blank = line.find(' ');
    if (blank == std::string::npos || line == "ready" || line == "ok") continue;
    // at() throws for a client number outside the expected range, so unexpected output fails the
    // test instead of writing past the vector.
    messages.at(std::stoul(line.substr(0, blank))).push_back(line.substr(blank + 1));
  }
  return messages;
}

// Skips the 8 characters of "Value": including both quotes and the colon, and stof stops at the
// closing brace. The message must contain the key, so the caller checks the beginning of the
// message first.
float ValueOf(const std::string& message) {
  const auto at = message.find(R"("Value":)");
  return std::stof(message.substr(at + 8));
}

// Follows a reading from simhal's meter through the gateway's stream to three websocket clients.
// Completeness shows in the count, equality in comparing the clients with the first one, and order
// in the rising level.
TEST_F(DspTest, AutosendReadingsReachEveryBrowserInOrder) {
  constexpr int kClients = 3, kCount = 20;
  auto client = testing::WsClient({"read", area_.Listen("/dsp/ws/autosend"), std::to_string(kClients), std::to_string(kCount)});
  // Readings start with the PUT below, so all clients have to be registered first; a late one
  // would miss the early readings and its list would differ from the others.
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == kClients; }));
  // The level rises while the readings flow, so that their order shows.
  std::atomic<bool> done = false;
  // The level climbs by 0.25 about every 5 ms, starting at -100. With a reading every 20 ms that
  // is roughly 1 per reading, enough to make a swapped pair visible.
  std::jthread ramp([&] {
    for (int step = 0; !done; ++step) {
      area_.hal().SetMeterLevel("input", "CHL001", static_cast<float>(-100 + step * 0.25));
      std::this_thread::sleep_for(5ms);
    }
  });
  // The route takes the channel before the section, the reverse of the parameter routes. The
  // section is INPUT here, while the meter and the readings use "input".
  ASSERT_EQ(area_.Serve("PUT", "/dsp/autosend/start/CHL001/INPUT").status, 200);
  auto finished = client.get();
  // Set before the assertions that follow. A failing ASSERT returns from the test, and the
  // jthread's destructor then joins a loop that ends on this flag alone.
  done = true;
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const auto messages = PerClient(finished->out, kClients);
  for (int i = 0; i < kClients; ++i) {
    ASSERT_EQ(messages[i].size(), static_cast<std::size_t>(kCount)) << i;
    // Every browser was there before the first reading: all see the same readings.
    EXPECT_EQ(messages[i], messages[0]) << i;
  }
  for (std::size_t k = 0; k < messages[0].size(); ++k) {
    const auto& message = messages[0][k];
    EXPECT_TRUE(message.starts_with(R"({"Table":"input","Channel":"CHL001","Value":)")) << message;
    if (k > 0) {
      // Equal neighbours are allowed, because two readings may fall on the same level if the ramp
      // thread is delayed.
      EXPECT_LE(ValueOf(messages[0][k - 1]), ValueOf(message)) << k;
    }
  }
}

// JSON has no form for NaN, so such a reading must be dropped without ending the relay. The client
// waits for exactly three messages and starts before the NaN readings flow, so one that slipped
// through would take the place of an expected message.
TEST_F(DspTest, AReadingThatIsNoNumberIsSkippedAndTheStreamComesBack) {
  area_.hal().SetMeterLevel("input", "CHL002", std::numeric_limits<float>::quiet_NaN());
  auto client = testing::WsClient({"read", area_.Listen("/dsp/ws/autosend"), "1", "3"});
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 1; }));
  ASSERT_EQ(area_.Serve("PUT", "/dsp/autosend/start/CHL002/INPUT").status, 200);
  // The pause that follows has to begin after the daemon has started sending, or it might pass
  // without a single reading.
  ASSERT_TRUE(area_.hal().WaitForCalls("StartAutosendData", 1));
  std::this_thread::sleep_for(100ms);  // a few readings that JSON cannot carry
  // The daemon ends the stream; the gateway opens it again at once.
  area_.hal().EndStreams("GetAutosendData");
  // The first GetAutosendData call is the stream that was just ended, the second is its
  // replacement. Waiting for it before the level changes ensures that the valid readings come over
  // the new stream.
  ASSERT_TRUE(testing::WaitFor([&] { return area_.hal().CallCount("GetAutosendData") >= 2; }));
  // -20.5 has an exact float representation, so the text in the messages is predictable to the
  // last digit.
  area_.hal().SetMeterLevel("input", "CHL002", -20.5f);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const auto messages = PerClient(finished->out, 1);
  ASSERT_EQ(messages[0].size(), 3u);
  for (const auto& message : messages[0]) {
    EXPECT_EQ(message, R"({"Table":"input","Channel":"CHL002","Value":-20.5})");
  }
}

// Sends four commands over one connection, of which two are usable. The second has its Value as a
// string and the third is not JSON. The fourth spells its keys in lower case, which is accepted as
// in the HTTP bodies.
TEST_F(DspTest, CommandsFromABrowserSetValuesInOrderAndBadOnesAreIgnored) {
  auto client = testing::WsClient(
      {"send", area_.Listen("/dsp/ws/commands"),
       R"({"Section":"INPUT","Channel":"CHL001","Block":"VOLUME01","Parameter":"GAIN","Value":-6})",
       R"({"Section":"INPUT","Channel":"CHL002","Block":"VOLUME01","Parameter":"GAIN","Value":"-9"})",
       "not json",
       R"({"section":"INPUT","channel":"CHL003","block":"VOLUME01","parameter":"GAIN","value":-7.25})"});
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  // The connection stayed open through the bad commands: the last ping was answered.
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  // The commands have no reply to wait for, so the test waits for the two calls to arrive at
  // simhal before it compares them.
  ASSERT_TRUE(area_.hal().WaitForCalls("SetValue", 2));
  // The whole list is compared, which checks the order and also that the two bad commands caused
  // no call.
  EXPECT_EQ(area_.Made(),
            (Calls{R"(SetValue{Section: "INPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.000000"})",
                   R"(SetValue{Section: "INPUT" Channel: "CHL003" Block: "VOLUME01" Parameter: "GAIN" Value: "-7.250000"})"}));
  EXPECT_EQ(area_.hal().Value("INPUT", "CHL001", "VOLUME01", "GAIN").value(), -6.0f);
  // CHL002 still has its initial 0: the refused "-9" was not converted and applied.
  EXPECT_EQ(area_.hal().Value("INPUT", "CHL002", "VOLUME01", "GAIN").value(), 0.0f);
  EXPECT_EQ(area_.hal().Value("INPUT", "CHL003", "VOLUME01", "GAIN").value(), -7.25f);
}

TEST_F(DspTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  const auto routes = area_.router().Routes();
  // The positions checked below are the borders of the groups: 0 to 21 under /dsp, 22 to 30 under
  // /v2/dsp, then 31 and 32 for the websockets. A route added to a group shifts the later ones, so
  // the count and the indices have to be adjusted together.
  ASSERT_EQ(routes.size(), 33u);  // 22 under /dsp, 9 under /v2/dsp, the two websockets
  EXPECT_EQ(routes[0]->pattern, "/dsp/:section/:channel");
  EXPECT_EQ(routes[21]->pattern, "/dsp/output-configuration/onchannel");
  EXPECT_EQ(routes[22]->pattern, "/v2/dsp");
  EXPECT_EQ(routes[30]->pattern, "/v2/dsp/output-configuration/apply");
  EXPECT_EQ(routes[31]->pattern, "/dsp/ws/autosend");
  EXPECT_EQ(routes[32]->pattern, "/dsp/ws/commands");
  const auto doc = nlohmann::json::parse(ReadDoc(area_.router(), GatewaySwaggerInfo()));
  // CheckDoc compares the router with the document and returns its complaints as texts, so a
  // mismatch is printed by the failing comparison.
  EXPECT_EQ(CheckDoc(area_.router(), doc), std::vector<std::string>{});
  // A body parameter names a definition the document holds.
  EXPECT_TRUE(doc["definitions"].contains("data.OutputConfigurationDto"));
  // Parameter 0 is the body here, and its $ref is expected to use the type's full name,
  // data.BooleanDto.
  EXPECT_EQ(doc["paths"]["/v2/dsp/bypass"]["put"]["parameters"][0]["schema"]["$ref"], "#/definitions/data.BooleanDto");
}

}  // namespace
}  // namespace serpiogate
