// The device-preset area's routes against a fake preset service: request, exact reply, and the
// calls the preset service received.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/device_preset/device_preset_controller.h"
#include "device-preset-service.pb.h"
#include "fakegrpc/fake_server.h"

namespace serpiogate {
namespace {

namespace contract = ::devicepresetserviceproto;
using device_preset::DevicePresetController;
using testing::AreaFixture;
using testing::CallTexts;

const std::string kService = "/devicepresetserviceproto.DevicePresetService/";

contract::Boolean True() {
  contract::Boolean reply;
  reply.set_content(true);
  return reply;
}

contract::JSON Json(std::string text) {
  contract::JSON reply;
  reply.set_content(std::move(text));
  return reply;
}

contract::Integer Integer(int value) {
  contract::Integer reply;
  reply.set_content(value);
  return reply;
}

contract::StringResponse Name(std::string name) {
  contract::StringResponse reply;
  reply.set_content(std::move(name));
  return reply;
}

contract::AvailableSections Sections(std::vector<std::string> audio, std::vector<std::string> system) {
  contract::AvailableSections reply;
  for (auto& name : audio) reply.add_audiosections(name);
  for (auto& name : system) reply.add_systemsections(name);
  return reply;
}

contract::DevicePresetHeaderList Headers(std::vector<std::pair<int, std::string>> headers) {
  contract::DevicePresetHeaderList reply;
  for (auto& [guid, text] : headers) {
    auto* header = reply.add_headers();
    header->set_guid(guid);
    header->mutable_headerdata()->set_content(text);
  }
  return reply;
}

// Every Boolean call answers true, as the preset service does on success.
void AllTrue(fakegrpc::FakeServer& fake) {
  for (const char* method : {"SaveDevicePreset", "DeleteDevicePreset", "ApplyDevicePreset", "ApplyAllDevicePreset",
                             "ApplyAllThisDevicePreset", "Rename"}) {
    fake.Reply(kService + method, True());
  }
}

const char kHeaderFull[] =
    "{\n    \"Version\": 2,\n    \"Name\": \"Stage\",\n    \"Model\": 7,\n    \"Scheme\": \"amp4.dsp\",\n"
    "    \"BlockDataSize\": 0,\n    \"Creator\": \"SERPIO\",\n    \"Type\": \"matrix\"\n}";
const char kHeaderNoType[] = R"({"Version":2,"Name":"Hall","Model":7,"Scheme":"amp4.dsp","BlockDataSize":0,"Creator":"TALMORA"})";

struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(fakegrpc::FakeServer&)> setup;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  fakegrpc::FakeServer fake;
  AllTrue(fake);
  if (c.setup) c.setup(fake);
  AreaFixture<DevicePresetController> area("device-preset", "DEVICEPRESET", fake.Address());
  const auto answer = area.Serve(c.method, c.target, c.body);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.reply);
  EXPECT_EQ(CallTexts(fake), c.calls);
}

const char kDocument[] = R"({"Header":{"Name":"Stage"}})";
const char kDocumentText[] = R"({\"Header\":{\"Name\":\"Stage\"}})";  // the same inside a JSON string

TEST(DevicePresetAreaTest, FirstFormRoutes) {
  const auto document = [](fakegrpc::FakeServer& f) {
    f.Reply(kService + "GetDevicePreset", Json(kDocument));
    f.Reply(kService + "CreateDevicePreset", Json(kDocument));
    f.Reply(kService + "CreateDevicePresetAndSave", Json(kDocument));
  };
  const std::string kDocumentReply = std::string(R"({"Content":")") + kDocumentText + R"("})";
  const Case cases[] = {
      {"headers", "GET", "/device-preset/headers", "",
       [](auto& f) { f.Reply(kService + "GetDevicePresetHeaderList", Headers({{1, R"({"Name":"A"})"}, {4, "x"}})); },
       200, R"({"Headers":[{"GUID":1,"HeaderData":{"Content":"{\"Name\":\"A\"}"}},{"GUID":4,"HeaderData":{"Content":"x"}}]})",
       {"GetDevicePresetHeaderList{}"}},
      {"no headers", "GET", "/device-preset/headers", "", nullptr, 200, R"({"Headers":[]})",
       {"GetDevicePresetHeaderList{}"}},
      {"last applied", "GET", "/device-preset/last", "", [](auto& f) { f.Reply(kService + "GetLastAppliedPresetName", Name("Stage")); },
       200, R"({"Content":"Stage"})", {"GetLastAppliedPresetName{}"}},
      {"none applied yet", "GET", "/device-preset/last", "", nullptr, 200, R"({"Content":""})",
       {"GetLastAppliedPresetName{}"}},
      {"a preset", "GET", "/device-preset/preset/3", "", document, 200, kDocumentReply, {"GetDevicePreset{Content: 3}"}},
      {"a GUID that is no number", "GET", "/device-preset/preset/abc", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})", {}},
      {"a GUID beyond 32 bits", "GET", "/device-preset/preset/2147483648", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"2147483648\": value out of range"})", {}},
      {"sections, no system sections", "GET", "/device-preset/sections/3", "",
       [](auto& f) { f.Reply(kService + "GetDevicePresetSections", Sections({"INPUT", "MATRIX"}, {})); }, 200,
       R"({"AudioSections":["INPUT","MATRIX"]})", {"GetDevicePresetSections{Content: 3}"}},
      {"sections, both", "GET", "/device-preset/sections/-1", "",
       [](auto& f) { f.Reply(kService + "GetDevicePresetSections", Sections({"INPUT"}, {"WIFI", "LABELS"})); }, 200,
       R"({"AudioSections":["INPUT"],"SystemSections":["WIFI","LABELS"]})", {"GetDevicePresetSections{Content: -1}"}},
      {"sections, none", "GET", "/device-preset/sections/3", "", nullptr, 200, "{}", {"GetDevicePresetSections{Content: 3}"}},
      {"create, not stored, no type", "PUT", "/device-preset/create", R"({"Name":"New","GUID":4,"Type":"matrix"})",
       document, 200, kDocumentReply, {R"(CreateDevicePreset{Name: "New" GUID: 4})"}},
      {"create, a number as the name", "PUT", "/device-preset/create", R"({"Name":5})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Name of type string"})", {}},
      {"create and save", "PUT", "/device-preset/create-and-save", R"({"name":"New","guid":4})", document, 200,
       kDocumentReply, {R"(CreateDevicePresetAndSave{Name: "New" GUID: 4})"}},
      {"save", "PUT", "/device-preset/save", std::string(R"({"Content":")") + kDocumentText + R"(","GUID":2})", nullptr,
       200, R"({"Content":true})", {std::string(R"(SaveDevicePreset{PresetData { Content: ")") + kDocumentText + R"(" } GUID: 2})"}},
      {"a false Boolean is an empty object", "PUT", "/device-preset/save", R"({"Content":"{}"})",
       [](auto& f) { f.Reply(kService + "SaveDevicePreset", contract::Boolean()); }, 200, "{}",
       {R"(SaveDevicePreset{PresetData { Content: "{}" }})"}},
      {"save, empty body", "PUT", "/device-preset/save", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"free GUID", "GET", "/device-preset/free-guid", "", [](auto& f) { f.Reply(kService + "GetEmptyGUID", Integer(5)); },
       200, R"({"Content":5})", {"GetEmptyGUID{}"}},
      {"free GUID 0", "GET", "/device-preset/free-guid", "", nullptr, 200, R"({"Content":0})", {"GetEmptyGUID{}"}},
      {"apply sections, numbers unchecked", "PUT", "/device-preset/apply",
       R"({"GUID":1,"Audio":{"Sections":["INPUT","matrix"]},"System":{"Sections":[2,42]}})", nullptr, 200,
       R"({"Content":true})",
       {R"(ApplyDevicePreset{GUID: 1 Audio { Sections: "INPUT" Sections: "matrix" } System { Sections: WIFI Sections: 42 }})"}},
      {"apply, a section name among the system sections", "PUT", "/device-preset/apply",
       R"({"GUID":1,"System":{"Sections":["WIFI"]}})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Sections of type int32"})", {}},
      {"apply all", "PUT", "/device-preset/preset/apply-all/+07", "", nullptr, 200, R"({"Content":true})",
       {"ApplyAllDevicePreset{Content: 7}"}},
      {"apply all, no number", "PUT", "/device-preset/preset/apply-all/7x", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.Atoi: parsing \"7x\": invalid syntax"})", {}},
      {"apply all, beyond 32 bits", "PUT", "/device-preset/preset/apply-all/4294967297", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.Atoi: parsing \"4294967297\": value out of range"})", {}},
      {"apply this", "PUT", "/device-preset/preset/this/apply-all", R"({"Content":"{}"})", nullptr, 200,
       R"({"Content":true})", {R"(ApplyAllThisDevicePreset{Content: "{}"})"}},
      {"delete", "PUT", "/device-preset/preset/delete/3", "", nullptr, 200, R"({"Content":true})",
       {"DeleteDevicePreset{Content: 3}"}},
      {"rename", "PUT", "/device-preset/preset/rename/3", R"({"Content":"Big hall"})", nullptr, 200,
       R"({"Content":true})", {R"(Rename{GUID: 3 Name: "Big hall"})"}},
      {"rename, the GUID is checked before the body", "PUT", "/device-preset/preset/rename/x", "not json", nullptr, 400,
       R"({"status":400,"msg":"strconv.Atoi: parsing \"x\": invalid syntax"})", {}},
  };
  for (const auto& c : cases) RunCase(c);
}

TEST(DevicePresetAreaTest, SecondFormRoutes) {
  const std::string kHeaderFullText = R"("Name":"Stage","Version":2,"Model":7,"Scheme":"amp4.dsp","BlockDataSize":0,"Creator":"SERPIO","Type":"matrix")";
  const Case cases[] = {
      {"headers, one unreadable left out, a missing Type empty", "GET", "/v2/device-preset", "",
       [](auto& f) {
         f.Reply(kService + "GetDevicePresetHeaderList",
                 Headers({{0, kHeaderFull}, {2, "{not json"}, {3, kHeaderNoType}, {5, "[1]"}, {6, ""}}));
       },
       200,
       std::string(R"({"Headers":[{"GUID":0,"Data":{)") + kHeaderFullText + R"(}},)"
           R"({"GUID":3,"Data":{"Name":"Hall","Version":2,"Model":7,"Scheme":"amp4.dsp","BlockDataSize":0,"Creator":"TALMORA","Type":""}}]})",
       {"GetDevicePresetHeaderList{}"}},
      {"no headers", "GET", "/v2/device-preset", "", nullptr, 200, R"({"Headers":[]})", {"GetDevicePresetHeaderList{}"}},
      {"last applied", "GET", "/v2/device-preset/last", "",
       [](auto& f) { f.Reply(kService + "GetLastAppliedPresetName", Name("Stage")); }, 200, R"({"Value":"Stage"})",
       {"GetLastAppliedPresetName{}"}},
      {"free GUID", "GET", "/v2/device-preset/guid", "", [](auto& f) { f.Reply(kService + "GetEmptyGUID", Integer(9)); },
       200, R"({"Value":9})", {"GetEmptyGUID{}"}},
      {"rename", "PUT", "/v2/device-preset/rename?guid=3", R"({"Value":"Hall"})", nullptr, 200, "",
       {R"(Rename{GUID: 3 Name: "Hall"})"}},
      {"rename without guid is GUID 0", "PUT", "/v2/device-preset/rename", R"({"Value":"Hall"})", nullptr, 200, "",
       {R"(Rename{Name: "Hall"})"}},
      {"rename, the query is checked before the body", "PUT", "/v2/device-preset/rename?guid=abc", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})", {}},
      {"apply this", "PUT", "/v2/device-preset/apply-all", R"({"Json":"{}"})", nullptr, 200, "",
       {R"(ApplyAllThisDevicePreset{Content: "{}"})"}},
      {"apply this, Json not a text", "PUT", "/v2/device-preset/apply-all", R"({"Json":{}})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal object into field Json of type string"})", {}},
      {"apply all", "PUT", "/v2/device-preset/apply-all/5", "", nullptr, 200, "", {"ApplyAllDevicePreset{Content: 5}"}},
      {"apply all, a false Boolean is still an empty 200", "PUT", "/v2/device-preset/apply-all/5", "",
       [](auto& f) { f.Reply(kService + "ApplyAllDevicePreset", contract::Boolean()); }, 200, "",
       {"ApplyAllDevicePreset{Content: 5}"}},
      {"apply sections of the path's preset", "PUT", "/v2/device-preset/apply/5",
       R"({"GUID":7,"Audio":{"Sections":["OUTPUT"]},"System":{"Sections":[1]}})", nullptr, 200, "",
       {R"(ApplyDevicePreset{GUID: 5 Audio { Sections: "OUTPUT" } System { Sections: OUTPUTCONFIGURATION }})"}},
      {"apply, a bad path GUID comes first", "PUT", "/v2/device-preset/apply/x", "{", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"x\": invalid syntax"})", {}},
      {"save", "PUT", "/v2/device-preset/save/3", R"({"Json":"{}"})", nullptr, 200, "",
       {R"(SaveDevicePreset{PresetData { Content: "{}" } GUID: 3})"}},
      {"create and save, null type", "POST", "/v2/device-preset/save/3", R"({"Name":"New","Type":null})",
       [](auto& f) { f.Reply(kService + "CreateDevicePresetAndSave", Json(kDocument)); }, 200,
       std::string(R"({"Value":")") + kDocumentText + R"("})", {R"(CreateDevicePresetAndSave{Name: "New" GUID: 3})"}},
      {"create and save, absent type", "POST", "/v2/device-preset/save/3", R"({"Name":"New"})", nullptr, 200,
       R"({"Value":""})", {R"(CreateDevicePresetAndSave{Name: "New" GUID: 3})"}},
      {"create and save, a type", "POST", "/v2/device-preset/save/3", R"({"Name":"New","Type":"matrix"})", nullptr, 200,
       R"({"Value":""})", {R"(CreateDevicePresetAndSave{Name: "New" GUID: 3 Type: "matrix"})"}},
      {"create and save, a number as type", "POST", "/v2/device-preset/save/3", R"({"Type":1})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Type of type string"})", {}},
      {"the current state", "GET", "/v2/device-preset/current?name=Now&guid=4&type=device",
       "", [](auto& f) { f.Reply(kService + "CreateDevicePreset", Json(kDocument)); }, 200,
       std::string(R"({"Value":")") + kDocumentText + R"("})", {R"(CreateDevicePreset{Name: "Now" GUID: 4 Type: "device"})"}},
      {"the current state needs a guid", "GET", "/v2/device-preset/current?name=Now", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.Atoi: parsing \"\": invalid syntax"})", {}},
      {"a preset with its sections, empty lists null", "GET", "/v2/device-preset/preset?guid=3", "",
       [](auto& f) {
         f.Reply(kService + "GetDevicePreset", Json(kDocument));
         f.Reply(kService + "GetDevicePresetSections", Sections({"INPUT"}, {}));
       },
       200, std::string(R"({"Json":")") + kDocumentText + R"(","AudioSections":["INPUT"],"SystemSections":null})",
       {"GetDevicePreset{Content: 3}", "GetDevicePresetSections{Content: 3}"}},
      {"no guid is GUID 0", "GET", "/v2/device-preset/preset", "", nullptr, 200,
       R"({"Json":"","AudioSections":null,"SystemSections":null})", {"GetDevicePreset{}", "GetDevicePresetSections{}"}},
      {"an empty guid is GUID 0", "DELETE", "/v2/device-preset/preset?guid=", "", nullptr, 200, "",
       {"DeleteDevicePreset{}"}},
      {"a preset, a GUID that is no number", "GET", "/v2/device-preset/preset?guid=abc", "", nullptr, 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})", {}},
      {"the sections call fails after the document", "GET", "/v2/device-preset/preset?guid=3", "",
       [](auto& f) { f.Fail(kService + "GetDevicePresetSections", grpc::StatusCode::UNKNOWN, "preset 3 is not compatible"); },
       500, R"({"status":500,"msg":"rpc error: code = Unknown desc = preset 3 is not compatible"})",
       {"GetDevicePreset{Content: 3}", "GetDevicePresetSections{Content: 3}"}},
      {"delete", "DELETE", "/v2/device-preset/preset?guid=2", "", nullptr, 200, "", {"DeleteDevicePreset{Content: 2}"}},
  };
  for (const auto& c : cases) RunCase(c);
}

// Every route answers 500 with the gRPC status text when its call fails, and the Error body's
// status is the HTTP status.
TEST(DevicePresetAreaTest, FailedCallsAnswer500) {
  const struct {
    std::string method, target, body, call;
  } routes[] = {
      {"GET", "/device-preset/headers", "", "GetDevicePresetHeaderList"},
      {"GET", "/device-preset/last", "", "GetLastAppliedPresetName"},
      {"GET", "/device-preset/preset/1", "", "GetDevicePreset"},
      {"GET", "/device-preset/sections/1", "", "GetDevicePresetSections"},
      {"PUT", "/device-preset/create", "{}", "CreateDevicePreset"},
      {"PUT", "/device-preset/create-and-save", "{}", "CreateDevicePresetAndSave"},
      {"PUT", "/device-preset/save", "{}", "SaveDevicePreset"},
      {"GET", "/device-preset/free-guid", "", "GetEmptyGUID"},
      {"PUT", "/device-preset/apply", "{}", "ApplyDevicePreset"},
      {"PUT", "/device-preset/preset/apply-all/1", "", "ApplyAllDevicePreset"},
      {"PUT", "/device-preset/preset/this/apply-all", "{}", "ApplyAllThisDevicePreset"},
      {"PUT", "/device-preset/preset/delete/1", "", "DeleteDevicePreset"},
      {"PUT", "/device-preset/preset/rename/1", "{}", "Rename"},
      {"GET", "/v2/device-preset", "", "GetDevicePresetHeaderList"},
      {"GET", "/v2/device-preset/last", "", "GetLastAppliedPresetName"},
      {"GET", "/v2/device-preset/guid", "", "GetEmptyGUID"},
      {"PUT", "/v2/device-preset/rename?guid=1", "{}", "Rename"},
      {"PUT", "/v2/device-preset/apply-all", "{}", "ApplyAllThisDevicePreset"},
      {"PUT", "/v2/device-preset/apply-all/1", "", "ApplyAllDevicePreset"},
      {"PUT", "/v2/device-preset/apply/1", "{}", "ApplyDevicePreset"},
      {"PUT", "/v2/device-preset/save/1", "{}", "SaveDevicePreset"},
      {"POST", "/v2/device-preset/save/1", "{}", "CreateDevicePresetAndSave"},
      {"GET", "/v2/device-preset/current?guid=1", "", "CreateDevicePreset"},
      {"GET", "/v2/device-preset/preset?guid=1", "", "GetDevicePreset"},
      {"DELETE", "/v2/device-preset/preset?guid=1", "", "DeleteDevicePreset"},
  };
  fakegrpc::FakeServer fake;
  AreaFixture<DevicePresetController> area("device-preset", "DEVICEPRESET", fake.Address());
  for (const auto& r : routes) {
    SCOPED_TRACE(r.method + " " + r.target);
    fake.FailOnce(kService + r.call, grpc::StatusCode::UNKNOWN, "GUID 1 is not valid");
    const int before = fake.CallCount(kService + r.call);
    const auto answer = area.Serve(r.method, r.target, r.body);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"status":500,"msg":"rpc error: code = Unknown desc = GUID 1 is not valid"})");
    EXPECT_EQ(fake.CallCount(kService + r.call), before + 1);
  }
  // A body that is no JSON answers 400 with the parser's text and calls nothing.
  const int calls = static_cast<int>(fake.Calls().size());
  const auto answer = area.Serve("PUT", "/device-preset/preset/rename/3", "not json");
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(answer.body.starts_with(R"({"status":400,"msg":"json: parse error at line 1, column 2)")) << answer.body;
  EXPECT_EQ(static_cast<int>(fake.Calls().size()), calls);
}

// An apply holds its request open until the preset service answers, however long that takes: no
// call of the area has a deadline.
TEST(DevicePresetAreaTest, AppliesWaitForThePresetServiceWithoutADeadline) {
  using namespace std::chrono_literals;
  const struct {
    std::string method, target, body, call, reply;
  } applies[] = {
      {"PUT", "/device-preset/preset/apply-all/2", "", "ApplyAllDevicePreset", R"({"Content":true})"},
      {"PUT", "/v2/device-preset/apply/2", R"({"System":{"Sections":[2]}})", "ApplyDevicePreset", ""},
      {"PUT", "/v2/device-preset/apply-all", R"({"Json":"{}"})", "ApplyAllThisDevicePreset", ""},
  };
  fakegrpc::FakeServer fake;
  AllTrue(fake);
  AreaFixture<DevicePresetController> area("device-preset", "DEVICEPRESET", fake.Address());
  for (const auto& a : applies) {
    SCOPED_TRACE(a.method + " " + a.target);
    fake.Delay(kService + a.call, 1200ms);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = area.Serve(a.method, a.target, a.body);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, a.reply);
    EXPECT_EQ(fake.CallCount(kService + a.call), 1);
  }
}

// A preset service that is not there: 500 with the unavailable status, for the apply as for the rest.
TEST(DevicePresetAreaTest, UnreachablePresetService) {
  testing::ExpectUnavailable<DevicePresetController>("device-preset", "DEVICEPRESET", "PUT",
                                                     "/v2/device-preset/apply-all/1");
}

}  // namespace
}  // namespace serpiogate
