// The channel-label area's routes over a scripted labels service: exact replies, the calls with
// their requests, the channel's parsing, refusals and a service that is down.

#include <gtest/gtest.h>

#include "areas/labels/labelsmith_controller.h"
#include "areas/route_table.h"
#include "labelsmith.pb.h"

namespace serpiogate {
namespace {

using namespace testing;
using labels::LabelsmithController;

// The prefix of the full gRPC method names; a script is bound to one method by adding its name, as
// in kService + "GetMatrix".
const std::string kService = "/labelsmithproto.LabelsmithService/";
// A reply in protobuf text format. The second In is left empty to show how defaults are rendered,
// and Media is set so that the JSON can prove it is dropped.
const std::string kMain = R"(Name: "main"
  In { Writable: true Labels: "In 1" Labels: "Mic" Linked: "Out 1" } In { }
  Out { Labels: "Out 1" Media: true })";
// The JSON for kMain; the two must be changed together. Unset flags appear as false and empty
// lists as [], not as null or a missing key.
const std::string kMainJson =
    R"({"Name":"main","In":[{"Writable":true,"Labels":["In 1","Mic"],"Linked":["Out 1"]},)"
    R"({"Writable":false,"Labels":[],"Linked":[]}],"Out":[{"Writable":false,"Labels":["Out 1"],"Linked":[]}]})";
// Ends at the equals sign, so each case appends just the channel text it wants parsed.
const std::string kWrite = "/v2/labels?matrix=main&direction=in&channel=";

TEST(LabelsAreaTest, RoutesAgainstTheLabelsService) {
  // A nullptr script leaves the service with its plain empty reply, which is why the empty matrix
  // name gives "[]". Channel 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and rename a
  // real channel, so it must be refused with no call made. The largest value that passes is
  // 2147483647. With both a bad body and a bad channel, the error is the body's, which fixes the
  // order of the two checks.
  const ScriptedRoute cases[] = {
      {"one matrix, the media flag not shown", "GET", "/v2/labels?matrix=main", "", Replies(kService + "GetMatrix", kMain),
       200, kMainJson, {R"(GetMatrix{Value: "main"})"}},
      {"a matrix without channels", "GET", "/v2/labels?matrix=x", "", Replies(kService + "GetMatrix", R"(Name: "x")"), 200,
       R"({"Name":"x","In":[],"Out":[]})", {R"(GetMatrix{Value: "x"})"}},
      {"an unknown matrix", "GET", "/v2/labels?matrix=unknown", "", Refuses(kService + "GetMatrix", "not found"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = not found"})", {R"(GetMatrix{Value: "unknown"})"}},
      {"every matrix", "GET", "/v2/labels", "",
       Replies(kService + "GetAllLabels", "Matrices { " + kMain + R"( } Matrices { Name: "aux" })"), 200,
       "[" + kMainJson + R"(,{"Name":"aux","In":[],"Out":[]}])", {"GetAllLabels{}"}},
      {"an empty matrix name asks for all", "GET", "/v2/labels?matrix=", "", nullptr, 200, "[]", {"GetAllLabels{}"}},
      {"every matrix refused", "GET", "/v2/labels", "", Refuses(kService + "GetAllLabels", "labels not loaded"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = labels not loaded"})", {"GetAllLabels{}"}},

      {"rename", "PUT", kWrite + "2", R"({"Value":"Guitar"})", nullptr, 200, "",
       {R"(WriteLabel{Matrix: "main" InOrOut: "in" Channel: 2 NewName: "Guitar"})"}},
      {"a signed channel, key in another case", "PUT", kWrite + "-1", R"({"value":"x"})", nullptr, 200, "",
       {R"(WriteLabel{Matrix: "main" InOrOut: "in" Channel: -1 NewName: "x"})"}},
      {"the largest channel", "PUT", kWrite + "2147483647", R"({"Value":"x"})", nullptr, 200, "",
       {R"(WriteLabel{Matrix: "main" InOrOut: "in" Channel: 2147483647 NewName: "x"})"}},
      {"a refused name", "PUT", kWrite + "1", R"({"Value":""})", Refuses(kService + "WriteLabel", "label name cannot be empty"),
       500, R"({"status":500,"msg":"rpc error: code = Unknown desc = label name cannot be empty"})",
       {R"(WriteLabel{Matrix: "main" InOrOut: "in" Channel: 1})"}},
      {"a channel that is no number", "PUT", kWrite + "abc", R"({"Value":"x"})", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})", {}},
      {"a channel beyond 32 bits is not narrowed", "PUT", kWrite + "4294967297", R"({"Value":"x"})", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"4294967297\": value out of range"})", {}},
      {"no channel", "PUT", "/v2/labels?matrix=main&direction=in", R"({"Value":"x"})", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"\": invalid syntax"})", {}},
      {"the body answers before the channel", "PUT", kWrite + "abc", R"({"Value":1})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Value of type string"})", {}},
      {"no body", "PUT", kWrite + "1", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  // The runner gets the area's name and the setting prefix along with the cases, the same pair
  // that AreaFixture takes below.
  RunScriptedRoutes<LabelsmithController>("labels", "LABELSMITH", cases);
}

// The path without /v2 has to miss the router.
TEST(LabelsAreaTest, OnlyTheVersion2RoutesExist) {
  fakegrpc::FakeServer daemon;
  AreaFixture<LabelsmithController> area("labels", "LABELSMITH", daemon.Address());
  EXPECT_EQ(area.Serve("GET", "/labels").status, 404);
  // The 404 must come from the gateway itself; a recorded call would mean that some route had
  // matched.
  EXPECT_TRUE(daemon.Calls().empty());
}

// Both forms are tried because they use different calls: GetAllLabels without a matrix, GetMatrix
// with one.
TEST(LabelsAreaTest, AServiceThatIsDownAnswers500) {
  ExpectUnavailable<LabelsmithController>("labels", "LABELSMITH", "GET", "/v2/labels");
  ExpectUnavailable<LabelsmithController>("labels", "LABELSMITH", "GET", "/v2/labels?matrix=main");
}

}  // namespace
}  // namespace serpiogate
