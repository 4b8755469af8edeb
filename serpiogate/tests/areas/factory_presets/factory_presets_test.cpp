// The factory-preset area's routes against simhal (the hardware daemon's stand-in) and, for replies
// simhal never gives, against the fake server: request, exact reply, and the calls received.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/factory_presets/factory_preset_controller.h"
#include "basekit/format.h"
#include "fakegrpc/fake_server.h"
#include "service.pb.h"
#include "simhal/simhal.h"

namespace serpiogate {
namespace {

namespace hal = ::serverProtoFiles;
using factory_presets::FactoryPresetController;
using testing::AreaFixture;
using testing::CallTexts;

// The calls simhal logged, "Method{request}".
std::vector<std::string> HalCalls(const simhal::SimHal& sim) {
  // Joining method and request lets one vector comparison check which calls were made, with what
  // values and in what order. A request without fields gives empty braces, as in "GetFamilies{}".
  std::vector<std::string> texts;
  for (const auto& call : sim.Calls()) texts.push_back(call.method + "{" + call.request + "}");
  return texts;
}

// Replies are compared as text, so key order counts. The second form writes Linked first and
// maxQty last, while the first form writes its keys alphabetically and has no maxQty.
constexpr char kHeader10[] =
    R"({"Linked":[20],"Name":"FR12 full range","Guid":10,"Family":2,"Rev":3,"Validity":1,"Visible":true,"maxQty":4})";
constexpr char kAttribute10[] =
    R"({"PassFrequency":60,"MaximumPower":400,"LowImpedance":8,"HighImpedance":16,"SpeakerType":1,"Sensibility":97,"AdjustmentFactor":0})";
// Here Name comes before Id; the first form's reply for the same families has Id first.
constexpr char kFamilies[] =
    R"([{"Name":"Loudspeakers","Id":1,"Parent":0},{"Name":"Full range","Id":2,"Parent":1},{"Name":"Subwoofers","Id":3,"Parent":1}])";

// One request with everything it must cause. An empty reply means an empty body, and an empty
// calls list means the request must be turned down before anything reaches simhal.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  // Runs after simhal has started and before the request, to make chosen calls fail; null leaves
  // simhal as it starts.
  std::function<void(simhal::SimHal&)> setup;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

class FactoryPresetAreaTest : public ::testing::Test {
 protected:
  // Each case gets its own simhal, so the call log starts empty and no case sees another's
  // changes: one case deletes preset 20, and a later one still gets impedance 4 for it. A failed
  // ASSERT leaves only this function, so the remaining cases still run.
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    auto sim = simhal::SimHal::Start();
    ASSERT_TRUE(sim) << sim.error().Text();
    if (c.setup) c.setup(**sim);
    AreaFixture<FactoryPresetController> area("factory-presets", "DSP", (*sim)->Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    // Comparing the whole log also catches extra calls, which the status and body would not show.
    EXPECT_EQ(HalCalls(**sim), c.calls);
  }
};

TEST_F(FactoryPresetAreaTest, FirstFormRoutes) {
  // Two kinds of refusal are kept apart: a GUID that does not parse gives 400 and no call, while
  // an error from the daemon gives 500 with the call logged. A GUID is sent on as a plain decimal
  // number, so +0010 becomes "10". For a write, the GUID in the path becomes Parameter1, and the
  // guid of 0 inside the body is left as it is.
  const Case cases[] = {
      {"families", "GET", "/data/factory-presets/families", "", nullptr, 200,
       R"({"Nodes":[{"Id":1,"Name":"Loudspeakers","Parent":0},{"Id":2,"Name":"Full range","Parent":1},)"
       R"({"Id":3,"Name":"Subwoofers","Parent":1}]})",
       {"GetFamilies{}"}},
      {"list", "GET", "/data/factory-presets/list", "", nullptr, 200, R"({"List":["10.json","20.json","1000.json"]})",
       {"ListFactoryPresets{}"}},
      {"metadata, an empty Linked as []", "GET", "/data/factory-presets/list-metadata", "", nullptr, 200,
       R"({"Data":[)"
       R"({"Attribute":{"AdjustmentFactor":0,"HighImpedance":16,"LowImpedance":8,"MaximumPower":400,"PassFrequency":60,"Sensibility":97,"SpeakerType":1},)"
       R"("Header":{"Family":2,"Guid":10,"Linked":[20],"Name":"FR12 full range","Rev":3,"Validity":1,"Visible":true}},)"
       R"({"Attribute":{"AdjustmentFactor":0,"HighImpedance":8,"LowImpedance":4,"MaximumPower":800,"PassFrequency":30,"Sensibility":99,"SpeakerType":2},)"
       R"("Header":{"Family":3,"Guid":20,"Linked":[10],"Name":"SB18 subwoofer","Rev":1,"Validity":1,"Visible":true}},)"
       R"({"Attribute":{"AdjustmentFactor":1,"HighImpedance":16,"LowImpedance":8,"MaximumPower":400,"PassFrequency":80,"Sensibility":97,"SpeakerType":1},)"
       R"("Header":{"Family":2,"Guid":1000,"Linked":[],"Name":"FR12 stage","Rev":1,"Validity":1,"Visible":true}}]})",
       {"ListFactoryPresetMetadata{}"}},
      {"delete", "PUT", "/data/factory-presets/delete/20", "", nullptr, 200, "",
       {R"(DeleteFactoryPreset{Parameter: "20"})"}},
      {"delete, a GUID that is no number", "PUT", "/data/factory-presets/delete/2x", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"2x\": invalid syntax"})", {}},
      {"delete, refused", "PUT", "/data/factory-presets/delete/77", "", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = factory preset with GUID 77 not found"})",
       {R"(DeleteFactoryPreset{Parameter: "77"})"}},
      {"impedance as the daemon answers", "GET", "/data/factory-presets/calculate-impedance/20", "", nullptr, 200,
       R"({"Type":"int","Result":"4"})", {R"(CalculateImpedance{Parameter: "20"})"}},
      {"quantity, the GUID in decimal", "GET", "/data/factory-presets/calculate-max-qty/+0010", "", nullptr, 200,
       R"({"Type":"int","Result":"4"})", {R"(CalculateMaxQuantity{Parameter: "10"})"}},
      {"quantity, no number", "GET", "/data/factory-presets/calculate-max-qty/ten", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"ten\": invalid syntax"})", {}},
      {"save to a plain file name", "PUT", "/data/factory-presets/save/CHL002/stage.json", "", nullptr, 200, "",
       {R"(SaveFactoryPresetToFile{Channel: "CHL002" Path: "stage.json"})"}},
      {"save, a refusal of the daemon", "PUT", "/data/factory-presets/save/CHL009/stage.json", "", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = error: channel CHL009 not found in section FACTORY"})",
       {R"(SaveFactoryPresetToFile{Channel: "CHL009" Path: "stage.json"})"}},
      {"write the raw body", "PUT", "/data/factory-presets/write/30",
       R"({"header":{"name":"New","guid":0,"family":2,"rev":1,"validity":1,"linked":[],"visible":true}})", nullptr,
       200, "",
       {R"(WriteFactoryPresetFile{Parameter1: "30" Parameter2: "{\"header\":{\"name\":\"New\",\"guid\":0,\"family\":2,\"rev\":1,\"validity\":1,\"linked\":[],\"visible\":true}}"})"}},
      {"write, a GUID that is no number", "PUT", "/data/factory-presets/write/x", "{}", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"x\": invalid syntax"})", {}},
  };
  for (const auto& c : cases) Run(c);
}

// The daemon writes the file a save names: only a plain file name reaches it.
TEST_F(FactoryPresetAreaTest, SaveRefusesAnythingButAPlainFileName) {
  // The names cover path separators, ".." alone or inside a name, a leading dot, a leading hyphen
  // and control characters. An encoded slash stays within one path segment during routing and
  // turns into a real slash only in the value the handler checks.
  const struct {
    std::string segment;  // as sent in the URL
    // The name with a NUL needs an explicit length of 3: built from a plain C string it would end
    // at the NUL, and the test would expect "x".
    std::string name;     // as the handler sees it
  } refused[] = {
      {"..%2F..%2Fetc%2Fpasswd", "../../etc/passwd"},
      {"%2Fetc%2Fpasswd", "/etc/passwd"},
      {"sub%2Fstage.json", "sub/stage.json"},
      {"..", ".."},
      {"a..b.json", "a..b.json"},
      {".hidden.json", ".hidden.json"},
      {"-rf", "-rf"},
      {"x%00y", std::string("x\0y", 3)},
      {"x%0ay", "x\ny"},
      {"x%1b%5b2J", "x\x1b[2J"},
      {"x%7f", "x\x7f"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.segment);
    auto sim = simhal::SimHal::Start();
    ASSERT_TRUE(sim);
    AreaFixture<FactoryPresetController> area("factory-presets", "DSP", (*sim)->Address());
    const auto answer = area.Serve("PUT", "/data/factory-presets/save/CHL001/" + r.segment);
    EXPECT_EQ(answer.status, 400);
    // Parsing undoes the JSON escaping, so the message can be compared with the output of Quote
    // directly.
    const auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body["status"], 400);
    // Only the start of the message is checked, because the reason after the colon is not the same
    // for every name.
    EXPECT_TRUE(body["msg"].get<std::string>().starts_with("invalid preset file name " + basekit::Quote(r.name) + ": "))
        << answer.body;
    EXPECT_EQ((*sim)->CallCount("SaveFactoryPresetToFile"), 0);
  }
  // The counterpart to the refused names: hyphens, underscores and a single dot are accepted
  // inside a name, and an extension is not required.
  for (const char* plain : {"stage.json", "FR12_v2-final.json", "preset"}) {
    SCOPED_TRACE(plain);
    auto sim = simhal::SimHal::Start();
    ASSERT_TRUE(sim);
    AreaFixture<FactoryPresetController> area("factory-presets", "DSP", (*sim)->Address());
    EXPECT_EQ(area.Serve("PUT", std::string("/data/factory-presets/save/CHL001/") + plain).status, 200);
    // simhal is new for each name, so the count is 1 every time.
    ASSERT_EQ((*sim)->CallCount("SaveFactoryPresetToFile"), 1);
  }
}

// The daemon builds the preset's path with the channel as well: a channel key or nothing.
TEST_F(FactoryPresetAreaTest, SaveTakesOnlyAChannelKey) {
  // Besides path tricks, the list tries lower case and two or four digits, one on either side of
  // the three required. The last entry has a NUL in place of the third digit, and its length of 6
  // is given so that the NUL stays in the expected text.
  const struct {
    std::string segment;  // as sent in the URL
    std::string channel;  // as the handler sees it
  } refused[] = {
      {"%2Fetc", "/etc"}, {"CHL001%2F..%2F..", "CHL001/../.."}, {"..", ".."},       {"chl001", "chl001"},
      {"CHL01", "CHL01"}, {"CHL0001", "CHL0001"},                {"CHL00%00", std::string("CHL00\0", 6)},
  };
  // One simhal serves all the refusals here, so the single count after the loop covers every one
  // of them.
  auto sim = simhal::SimHal::Start();
  ASSERT_TRUE(sim);
  AreaFixture<FactoryPresetController> area("factory-presets", "DSP", (*sim)->Address());
  for (const auto& r : refused) {
    SCOPED_TRACE(r.segment);
    const auto answer = area.Serve("PUT", "/data/factory-presets/save/" + r.segment + "/stage.json");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(nlohmann::json::parse(answer.body)["msg"],
              "invalid channel " + basekit::Quote(r.channel) + ": a channel key is CHL and three digits");
  }
  EXPECT_EQ((*sim)->CallCount("SaveFactoryPresetToFile"), 0);
  // A valid channel on the same route succeeds, which shows that the refusals above come from the
  // channel value and not from a missing route.
  EXPECT_EQ(area.Serve("PUT", "/data/factory-presets/save/CHL003/stage.json").status, 200);
  EXPECT_EQ((*sim)->CallCount("SaveFactoryPresetToFile"), 1);
}

TEST_F(FactoryPresetAreaTest, SecondFormRoutes) {
  // The metadata carries no quantity, so the area asks for it once per preset, in list order, and
  // fetches the families last. Three presets therefore make 1 + 3 + 1 = 5 calls.
  const std::vector<std::string> kListCalls = {"ListFactoryPresetMetadata{}", R"(CalculateMaxQuantity{Parameter: "10"})",
                                               R"(CalculateMaxQuantity{Parameter: "20"})",
                                               R"(CalculateMaxQuantity{Parameter: "1000"})", "GetFamilies{}"};
  // Holds the second and third presets and the bracket that closes the Metadata array, so the
  // cases below can put different versions of the first preset in front of it.
  const std::string kRest =
      R"({"Header":{"Linked":[10],"Name":"SB18 subwoofer","Guid":20,"Family":3,"Rev":1,"Validity":1,"Visible":true,"maxQty":2},)"
      R"("Attribute":{"PassFrequency":30,"MaximumPower":800,"LowImpedance":4,"HighImpedance":8,"SpeakerType":2,"Sensibility":99,"AdjustmentFactor":0}},)"
      R"({"Header":{"Linked":[],"Name":"FR12 stage","Guid":1000,"Family":2,"Rev":1,"Validity":1,"Visible":true,"maxQty":4},)"
      R"("Attribute":{"PassFrequency":80,"MaximumPower":400,"LowImpedance":8,"HighImpedance":16,"SpeakerType":1,"Sensibility":97,"AdjustmentFactor":1}}])";
  std::string no_quantity = kHeader10;
  // The 10 is the length of "maxQty":4 with its quotes. Should kHeader10 lose that text, find
  // returns npos and replace throws, so the test cannot go on with an unchanged header.
  no_quantity.replace(no_quantity.find("\"maxQty\":4"), 10, "\"maxQty\":0");
  // Failures of the merged list differ by call. A failed quantity becomes 0 for that preset alone:
  // the last argument of Fail limits the failure to one call, so presets 20 and 1000 keep their 2
  // and 4. A failed metadata call ends the request at once, and a failed family call ends it after
  // all five calls. For a write, the GUID is checked before the body is read. A GUID of 010 is
  // decimal 10, not octal 8, and results here are JSON numbers, not texts.
  const Case cases[] = {
      {"the merged list", "GET", "/v2/factory-presets", "", nullptr, 200,
       std::string(R"({"Metadata":[{"Header":)") + kHeader10 + R"(,"Attribute":)" + kAttribute10 + "}," + kRest +
           R"(,"Families":)" + kFamilies + "}",
       kListCalls},
      {"a quantity that fails is 0", "GET", "/v2/factory-presets", "",
       [](simhal::SimHal& s) { s.Fail("CalculateMaxQuantity", grpc::StatusCode::UNKNOWN, "busy", 1); }, 200,
       std::string(R"({"Metadata":[{"Header":)") + no_quantity + R"(,"Attribute":)" + kAttribute10 + "}," + kRest +
           R"(,"Families":)" + kFamilies + "}",
       kListCalls},
      {"a failed metadata call", "GET", "/v2/factory-presets", "",
       [](simhal::SimHal& s) { s.Fail("ListFactoryPresetMetadata", grpc::StatusCode::UNAVAILABLE, "down"); }, 500,
       R"({"status":500,"msg":"rpc error: code = Unavailable desc = down"})", {"ListFactoryPresetMetadata{}"}},
      {"a failed family call", "GET", "/v2/factory-presets", "",
       [](simhal::SimHal& s) { s.Fail("GetFamilies", grpc::StatusCode::UNKNOWN, "no tree"); }, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no tree"})", kListCalls},
      {"delete", "DELETE", "/v2/factory-presets?guid=1000", "", nullptr, 200, "",
       {R"(DeleteFactoryPreset{Parameter: "1000"})"}},
      {"delete without guid", "DELETE", "/v2/factory-presets", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"\": invalid syntax"})", {}},
      {"write the Value", "PUT", "/v2/factory-presets?guid=31",
       R"({"Value":"{\"header\":{\"name\":\"V2\",\"guid\":0,\"linked\":[],\"visible\":false}}"})", nullptr, 200, "",
       {R"(WriteFactoryPresetFile{Parameter1: "31" Parameter2: "{\"header\":{\"name\":\"V2\",\"guid\":0,\"linked\":[],\"visible\":false}}"})"}},
      {"write, a bad GUID comes first", "PUT", "/v2/factory-presets?guid=x", "not json", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"x\": invalid syntax"})", {}},
      {"write, no body", "PUT", "/v2/factory-presets?guid=31", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"write, Value not a text", "PUT", "/v2/factory-presets?guid=31", R"({"Value":{}})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal object into field Value of type string"})", {}},
      {"impedance, the GUID in decimal", "GET", "/v2/factory-presets/impedance?guid=010", "", nullptr, 200,
       R"({"Value":8})", {R"(CalculateImpedance{Parameter: "10"})"}},
      {"impedance without guid", "GET", "/v2/factory-presets/impedance", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"\": invalid syntax"})", {}},
      {"impedance, refused", "GET", "/v2/factory-presets/impedance?guid=5", "", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = factory preset with GUID 5 not found"})",
       {R"(CalculateImpedance{Parameter: "5"})"}},
      {"quantity", "GET", "/v2/factory-presets/quantity?guid=20", "", nullptr, 200, R"({"Value":2})",
       {R"(CalculateMaxQuantity{Parameter: "20"})"}},
  };
  for (const auto& c : cases) Run(c);

  // The GUID of the second form's delete and write is the query's, never a path segment.
  auto sim = simhal::SimHal::Start();
  ASSERT_TRUE(sim);
  AreaFixture<FactoryPresetController> area("factory-presets", "DSP", (*sim)->Address());
  // Looking the route up directly tells a missing route from a handler that refuses.
  EXPECT_EQ(area.router().Find("DELETE", "/v2/factory-presets/10"), nullptr);
  EXPECT_EQ(area.router().Find("PUT", "/v2/factory-presets/10"), nullptr);
}

// The area reads no meter values, so it opens no stream on the hardware daemon: a stream reader
// nobody reads would hold the daemon's stream for good.
TEST_F(FactoryPresetAreaTest, OpensNoStream) {
  auto sim = simhal::SimHal::Start();
  ASSERT_TRUE(sim);
  {
    // The inner scope destroys the area before the last check, so the log compared there also
    // includes anything its destruction might call.
    AreaFixture<FactoryPresetController> area("factory-presets", "DSP", (*sim)->Address());
    // A request is served first, so that a stream opened only on first use would show as well as
    // one opened at construction.
    ASSERT_EQ(area.Serve("GET", "/data/factory-presets/list").status, 200);
    EXPECT_EQ((*sim)->OpenStreams("GetAutosendData"), 0);
    EXPECT_EQ((*sim)->OpenStreams("OpenNotificationStream"), 0);
  }
  EXPECT_EQ(HalCalls(**sim), std::vector<std::string>{"ListFactoryPresets{}"});
}

// Replies simhal never gives, from the fake: a Result that is no number, an empty Type, a list with
// no presets and no families.
TEST(FactoryPresetFakeTest, RepliesAsTheyCome) {
  // The fake is keyed by the full gRPC path, a slash, package and service, another slash and the
  // method, unlike simhal's bare method names.
  constexpr char kQuantity[] = "/serverProtoFiles.DspFunctions/CalculateMaxQuantity";
  constexpr char kExport[] = "/serverProtoFiles.DspFunctions/ExportFactoryPresetFromChannel";
  fakegrpc::FakeServer fake;
  AreaFixture<FactoryPresetController> area("factory-presets", "DSP", fake.Address());

  hal::GenericResponse words;
  words.set_type("text");
  words.set_result("four");
  // The reply stays set and answers both quantity requests that follow.
  fake.Reply(kQuantity, words);
  auto answer = area.Serve("GET", "/v2/factory-presets/quantity?guid=10");
  // The second form must turn the Result into a number. Text that does not parse came from the
  // daemon, not from the client, so the status is 500, where a bad GUID in the request gives 400.
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"status":500,"msg":"strconv.ParseInt: parsing \"four\": invalid syntax"})");
  answer = area.Serve("GET", "/data/factory-presets/calculate-max-qty/10");
  EXPECT_EQ(answer.status, 200);
  // The first form converts nothing and passes Type and Result on as texts, so the same reply
  // succeeds.
  EXPECT_EQ(answer.body, R"({"Type":"text","Result":"four"})");

  hal::GenericResponse result_only;
  result_only.set_result("{}");
  fake.Reply(kExport, result_only);
  // With no type set, the first form leaves the key out, while the second form writes it as an
  // empty text.
  EXPECT_EQ(area.Serve("GET", "/data/factory-presets/export-from-channel/CHL001").body, R"({"Result":"{}"})");
  EXPECT_EQ(area.Serve("GET", "/v2/factory-presets/export?channel=CHL001").body, R"({"Result":"{}","Type":""})");
  EXPECT_EQ(area.Serve("GET", "/v2/factory-presets/export").body, R"({"Result":"{}","Type":""})");
  const auto exports = fake.Requests<hal::SingleParameterRequest>(kExport);
  // All three exports reached the fake: a missing channel is not refused but sent as an empty
  // parameter, seen at index 2.
  ASSERT_EQ(exports.size(), 3u);
  EXPECT_EQ(exports[1].parameter(), "CHL001");
  EXPECT_EQ(exports[2].parameter(), "");

  // No presets and no families: [] both, never null.
  answer = area.Serve("GET", "/v2/factory-presets");
  // The fake was given no reply for the metadata and family calls. With no presets in the list, no
  // quantity is asked for.
  EXPECT_EQ(answer.body, R"({"Metadata":[],"Families":[]})");
  EXPECT_EQ(area.Serve("GET", "/data/factory-presets/list-metadata").body, R"({"Data":[]})");

  // The raw body goes as it is, whatever it holds; an empty body sends an empty content.
  fake.Reply(kQuantity, hal::GenericResponse());
  // The first body is not JSON and holds a control byte, a quote and a backslash, so parsing or
  // escaping it on the way would fail or change it.
  for (const std::string& body : {std::string("not json {\x01 \"\\"), std::string()}) {
    // A negative GUID is a valid number here and is forwarded as "-3".
    ASSERT_EQ(area.Serve("PUT", "/data/factory-presets/write/-3", body).status, 200);
    const auto writes = fake.Requests<hal::DoubleParameterRequest>("/serverProtoFiles.DspFunctions/WriteFactoryPresetFile");
    ASSERT_FALSE(writes.empty());
    // The fake keeps the requests of both rounds, so the last one belongs to this body.
    EXPECT_EQ(writes.back().parameter1(), "-3");
    EXPECT_EQ(writes.back().parameter2(), body);
  }
  // The total is 2 quantities, 3 exports, 2 calls for the merged list, 1 for the metadata list and
  // 2 writes. Any further call, such as a quantity for a list without presets, would raise it.
  EXPECT_EQ(CallTexts(fake).size(), 10u);
}

}  // namespace
}  // namespace serpiogate
