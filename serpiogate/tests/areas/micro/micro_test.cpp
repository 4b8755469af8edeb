// The microcontroller area against simhal (and a scripted fake where a reply must be one simhal
// never gives): both route forms, groups, impedances, the per-channel reports and the status
// websocket.

#include "areas/micro/micro_controller.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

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

// Every call counts (Check(c, {})): this area has no background step.
class MicroTest : public ::testing::Test {
 protected:
  // An hour between statuses is longer than a test should run, so the websocket test reads the
  // status that its own change of state sets off.
  HalArea<micro::MicroController> area_{"micro", {.status_interval = std::chrono::hours(1), .calibration_delay = 300ms}};
};

// The values in the path become the texts of the call, and the daemon's reply is handed on with
// its values still as text: a board id of 1 is answered as "1" with its type beside it.
TEST_F(MicroTest, FirstFormPassesPathValuesAndRepliesThrough) {
  // The cases run in order against one simhal and build on each other: last-editor reads 0, is set
  // to 1 and then reads 1, and standby reads "false" after a 0 and "true" after a 1. Where a
  // number is parsed the parsed value is sent, so "+7" goes out as "7", and a text that is no
  // number or is too large answers 400 with an empty list of calls. For last-editor only "1" sets
  // the named value; "2" and "true" send the message with its default.
  const Case cases[] = {
      {"GET", "/micro/device/last-editor", "", 200, R"({"LastEditor":0})", {"GetLastEditorFlag{}"}},
      {"PUT", "/micro/device/last-editor/1", "", 200, "", {"SetLastEditorFlag{LastEditor: TALMORA}"}},
      {"GET", "/micro/device/last-editor", "", 200, R"({"LastEditor":1})", {"GetLastEditorFlag{}"}},
      {"PUT", "/micro/device/last-editor/2", "", 200, "", {"SetLastEditorFlag{}"}},
      {"PUT", "/micro/device/last-editor/true", "", 200, "", {"SetLastEditorFlag{}"}},
      {"GET", "/micro/boardid", "", 200, R"({"Type":"int","Result":"1"})", {"GetBoardID{}"}},
      {"PUT", "/micro/boardid/+7", "", 200, "", {R"(SetBoardID{Parameter: "7"})"}},
      {"PUT", "/micro/boardid/abc", "", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})", {}},
      {"PUT", "/micro/boardid/99999999999999999999", "", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"99999999999999999999\": value out of range"})", {}},
      {"GET", "/micro/channel/aes", "", 200, R"({"Type":"int","Result":"0"})", {"GetAes{}"}},
      {"PUT", "/micro/channel/aes/1", "", 200, "", {R"(SetAES{Parameter: "1"})"}},
      {"GET", "/micro/channel/mode/2", "", 200, R"({"Type":"int","Result":"0"})", {R"(GetChannelMode{Parameter: "2"})"}},
      {"GET", "/micro/channel/mode/x", "", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"x\": invalid syntax"})", {}},
      {"PUT", "/micro/channel/mode/2/1", "", 200, "", {R"(SetChannelMode{Parameter1: "2" Parameter2: "1"})"}},
      {"PUT", "/micro/channel/mode/2/y", "", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"y\": invalid syntax"})", {}},
      {"GET", "/micro/channel/protection/0/2", "", 200, R"({"Type":"int","Result":"0"})",
       {R"(GetChannelProtection{Parameter1: "0" Parameter2: "2"})"}},
      {"GET", "/micro/channel/temperature/0/2", "", 200, R"({"Type":"int","Result":"37"})",
       {R"(GetChannelTemperature{Parameter1: "0" Parameter2: "2"})"}},
      {"GET", "/micro/channel/temperature/a/2", "", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"a\": invalid syntax"})", {}},
      {"GET", "/micro/device-info", "", 200,
       R"({"Model":"12","SerialNumber":"SIM0000001","FirmwareMicro":"1.4.2","SSProjectName":"SIMAMP-4","SSProjectRevision":"1.2","SampleRate":"48000","ParameterFileName":"SIMAMP-4.prm","ParameterRevision":"1.2"})",
       {"GetDeviceInfo{}"}},
      {"GET", "/micro/groups", "", 200, R"({"Groups":[]})", {"GetGroups{}"}},
      {"DELETE", "/micro/groups", "", 200, "", {"DeleteAllGroups{}"}},
      {"DELETE", "/micro/group/z", "", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"z\": invalid syntax"})", {}},
      {"GET", "/micro/led", "", 200, R"({"Type":"int","Result":"1"})", {"GetLedStatus{}"}},
      {"PUT", "/micro/led/0", "", 200, "", {R"(SetLedStatus{Parameter: "0"})"}},
      {"PUT", "/micro/reset", "", 200, "", {"Reset{}"}},
      {"PUT", "/micro/standby/0", "", 200, "", {R"(Power{Parameter: "0"})"}},
      {"GET", "/micro/standby", "", 200, R"({"Type":"bool","Result":"false"})", {"GetPower{}"}},
      {"PUT", "/micro/standby/1", "", 200, "", {R"(Power{Parameter: "1"})"}},
      {"GET", "/micro/standby", "", 200, R"({"Type":"bool","Result":"true"})", {"GetPower{}"}},
      {"GET", "/micro/temperature/threshold", "", 200, R"({"Type":"int","Result":"85"})", {"GetTemperatureThreshold{}"}},
      {"PUT", "/micro/temperature/threshold/-3", "", 200, "", {R"(SetTemperatureThreshold{Parameter: "-3"})"}},
      // Texts the gateway does not check reach the daemon, which refuses them.
      {"PUT", "/micro/led/on", "", 500, R"({"status":500,"msg":"rpc error: code = Unknown desc = ...)",
       {R"(SetLedStatus{Parameter: "on"})"}},
  };
  // The calls are compared as well as the answer, so a 400 also proves that nothing reached the
  // daemon.
  for (const auto& c : cases) area_.Check(c, {});
}

// Here the values travel as JSON with types: the text "42" of the daemon becomes the number 42,
// and a LED's "1" and "0" become true and false. On the way out they are turned back into text.
TEST_F(MicroTest, SecondFormTakesBodiesAndTypesTheReplies) {
  // Order matters here too, as later reads see earlier writes. The key "mode" fills the field
  // Mode, so keys match whatever their case. A Value of 3000000000 is refused because an int32
  // ends at 2147483647, and a missing body is "EOF", unlike "{}", which is a valid body with its
  // fields at zero. A read shows what the daemon reports and not what was last sent: after SetAES
  // with "2", GetAes gives 1.
  const Case cases[] = {
      {"GET", "/v2/micro", "", 200, R"({"Model":"12","SerialNumber":"SIM0000001",...)", {"GetDeviceInfo{}"}},
      {"GET", "/v2/micro/1/mode", "", 200, R"({"Type":"int","Result":"0"})", {R"(GetChannelMode{Parameter: "1"})"}},
      {"PUT", "/v2/micro/1/mode/2", "", 200, "", {R"(SetChannelMode{Parameter1: "1" Parameter2: "2"})"}},
      {"GET", "/v2/micro/1/mode", "", 200, R"({"Type":"int","Result":"2"})", {R"(GetChannelMode{Parameter: "1"})"}},
      {"PUT", "/v2/micro/aes", R"({"mode":"2"})", 200, "", {R"(SetAES{Parameter: "2"})"}},
      {"GET", "/v2/micro/aes", "", 200, R"({"Mode":"1"})", {"GetAes{}"}},
      {"PUT", "/v2/micro/aes", R"({"Mode":2})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Mode of type string"})", {}},
      {"GET", "/v2/micro/board-id", "", 200, R"({"Value":1})", {"GetBoardID{}"}},
      {"PUT", "/v2/micro/board-id", R"({"Value":42})", 200, "", {R"(SetBoardID{Parameter: "42"})"}},
      {"GET", "/v2/micro/board-id", "", 200, R"({"Value":42})", {"GetBoardID{}"}},
      {"PUT", "/v2/micro/board-id", R"({"Value":3000000000})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number 3000000000 into field Value of type int32"})", {}},
      {"PUT", "/v2/micro/board-id", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"GET", "/v2/micro/hw", "", 200,
       R"({"Components":[{"Name":"DSP","Expected":true,"Detected":true},{"Name":"MICROCONTROLLER","Expected":true,"Detected":true},{"Name":"AMPLIFIER_MODULE","Expected":true,"Detected":true},{"Name":"NETWORK_AUDIO","Expected":true,"Detected":true}],"Match":true})",
       {"GetHardwareStatus{}"}},
      {"PUT", "/v2/micro/last-editor", R"({"Value":1})", 200, "", {"SetLastEditorFlag{LastEditor: TALMORA}"}},
      {"GET", "/v2/micro/last-editor", "", 200, R"({"LastEditor":1})", {"GetLastEditorFlag{}"}},
      {"PUT", "/v2/micro/last-editor", R"({"Value":2})", 200, "", {"SetLastEditorFlag{}"}},
      {"GET", "/v2/micro/led", "", 200, R"({"Value":true})", {"GetLedStatus{}"}},
      {"PUT", "/v2/micro/led", R"({"Value":false})", 200, "", {R"(SetLedStatus{Parameter: "0"})"}},
      {"GET", "/v2/micro/led", "", 200, R"({"Value":false})", {"GetLedStatus{}"}},
      {"PUT", "/v2/micro/led", R"({"Value":"on"})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type bool"})", {}},
      // Standby is the opposite of the power state; a missing Value is false: powered on.
      {"PUT", "/v2/micro/standby", R"({"Value":true})", 200, "", {R"(Power{Parameter: "0"})"}},
      {"GET", "/v2/micro/standby", "", 200, R"({"Value":true})", {"GetPower{}"}},
      {"PUT", "/v2/micro/standby", "{}", 200, "", {R"(Power{Parameter: "1"})"}},
      {"GET", "/v2/micro/standby", "", 200, R"({"Value":false})", {"GetPower{}"}},
      {"PUT", "/v2/micro/reset", "", 200, "", {"Reset{}"}},
      {"GET", "/v2/micro/temperature/threshold", "", 200, R"({"Value":85})", {"GetTemperatureThreshold{}"}},
      {"PUT", "/v2/micro/temperature/threshold", R"({"Value":70})", 200, "", {R"(SetTemperatureThreshold{Parameter: "70"})"}},
      {"PUT", "/v2/micro/temperature/threshold", R"({"Value":7.5})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number 7.5 into field Value of type int32"})", {}},
  };
  for (const auto& c : cases) area_.Check(c, {});
}

TEST_F(MicroTest, ChannelReportsWalkTheBoardsWithChannelKeys) {
  // Channels count from 0 here and from 1 in the keys, so channel 2 is reported as CHL003. The
  // others keep 35 plus their index: 35, 36 and 38.
  area_.hal().SetChannelState(2, 80, true);
  // Each report first asks for the number of channels and then reads them one by one. Four
  // channels make a single board, so Parameter1 stays "0" while Parameter2 runs from 0 to 3.
  Calls protection = {"GetNumberOfChannels{}"}, temperature = {"GetNumberOfChannels{}"};
  for (int c = 0; c < 4; ++c) {
    protection.push_back("GetChannelProtection{Parameter1: \"0\" Parameter2: \"" + std::to_string(c) + "\"}");
    temperature.push_back("GetChannelTemperature{Parameter1: \"0\" Parameter2: \"" + std::to_string(c) + "\"}");
  }
  // The combined report makes both reports in full, protection first. It therefore asks for the
  // number of channels twice and makes ten calls in all.
  Calls both = protection;
  both.insert(both.end(), temperature.begin(), temperature.end());
  const Case cases[] = {
      {"GET", "/v2/micro/protection", "", 200,
       R"([{"Channel":"CHL001","Protection":false},{"Channel":"CHL002","Protection":false},{"Channel":"CHL003","Protection":true},{"Channel":"CHL004","Protection":false}])",
       protection},
      {"GET", "/v2/micro/temperature", "", 200,
       R"([{"Channel":"CHL001","Temperature":35},{"Channel":"CHL002","Temperature":36},{"Channel":"CHL003","Temperature":80},{"Channel":"CHL004","Temperature":38}])",
       temperature},
      {"GET", "/v2/micro/status", "", 200,
       R"([{"Channel":"CHL001","Protection":false,"Temperature":35},{"Channel":"CHL002","Protection":false,"Temperature":36},{"Channel":"CHL003","Protection":true,"Temperature":80},{"Channel":"CHL004","Protection":false,"Temperature":38}])",
       both},
  };
  for (const auto& c : cases) area_.Check(c, {});

  // A channel that cannot be read is left out of its report; the combined one then differs in size.
  area_.hal().Fail("GetChannelProtection", grpc::StatusCode::UNAVAILABLE, "busy", 1);
  // The failure is set for one call, which is the read of the first channel. The rest keep their
  // keys CHL002 to CHL004, so a key follows from the channel's place on the boards and not from
  // its place in the list.
  EXPECT_EQ(area_.Serve("GET", "/v2/micro/protection").body,
            R"([{"Channel":"CHL002","Protection":false},{"Channel":"CHL003","Protection":true},{"Channel":"CHL004","Protection":false}])");
  area_.hal().Fail("GetChannelProtection", grpc::StatusCode::UNAVAILABLE, "busy", 1);
  // Protection has three entries and temperature four. The failure had to be set again, because
  // the request before used it up.
  EXPECT_EQ(area_.Serve("GET", "/v2/micro/status").body, R"({"status":500,"msg":"size mismatch"})");
  // The channel count that fails, or is no number, fails the report.
  area_.hal().Fail("GetNumberOfChannels", grpc::StatusCode::UNAVAILABLE, "busy", 1);
  // Without a count there is nothing to walk, so the whole report fails where a single unreadable
  // channel would only be left out.
  EXPECT_EQ(area_.Serve("GET", "/v2/micro/temperature").body,
            R"({"status":500,"msg":"rpc error: code = Unavailable desc = busy"})");
}

// A daemon that answers as simhal never does: channel counts, texts and failures per channel.
class ScriptedMicroTest : public ::testing::Test {
 protected:
  // The address goes into the environment before Init, which is given none of its own. The
  // variable stays set after the test, so a test that needs another address has to set it again. A
  // constructor cannot use ASSERT, hence the EXPECT.
  ScriptedMicroTest() {
    ::setenv("DSP_GRPC_SERVER_URL", fake_.Address().c_str(), 1);
    auto started = controller_.Init(gateway_.router(), "micro");
    EXPECT_TRUE(started) << started.error().Text();
  }
  // Takes the count as text, as the daemon sends it, so that a count that is no number can be
  // scripted too.
  void Channels(const std::string& count) {
    hal::GenericResponse reply;
    reply.set_result(count);
    fake_.Reply("/serverProtoFiles.DspFunctions/GetNumberOfChannels", reply);
  }
  // Each channel's answer from `answer(board, channel)`: a text, or nullopt for a failed call.
  void Per(const std::string& method, std::function<std::optional<std::string>(int, int)> answer) {
    fake_.On<hal::DoubleParameterRequest, hal::GenericResponse>(
        "/serverProtoFiles.DeviceFunctions/" + method,
        [answer](const hal::DoubleParameterRequest& request) -> fakegrpc::Answer<hal::GenericResponse> {
          // Board and channel arrive as decimal texts, both counted from 0.
          auto text = answer(std::stoi(request.parameter1()), std::stoi(request.parameter2()));
          if (!text) return grpc::Status(grpc::StatusCode::UNKNOWN, "no answer");
          // Only the result is set. The type stays empty, as it does in the replies of the tests
          // below, which shows how each route form treats an empty field.
          hal::GenericResponse reply;
          reply.set_result(*text);
          return reply;
        });
  }
  // Returns the body alone. An error is still visible in it, since its JSON repeats the status.
  std::string Get(const std::string& target) { return gateway_.Serve("GET", target).body; }

  // Members are destroyed in reverse order, so the fake server outlives the controller and the
  // gateway that talk to it.
  fakegrpc::FakeServer fake_;
  basekit::Logger log_{basekit::LogStyle::kPlain, [](std::string_view) {}};
  micro::MicroController controller_;
  testing::ServedGateway gateway_{log_};  // stopped before the controller goes
};

// The number of boards is the count divided by four, rounded down: 6 channels give one board and
// four entries, 3 give none and an empty list, and 12 give three boards.
TEST_F(ScriptedMicroTest, OnlyFullBoardsOfFourAreRead) {
  // The board is ignored: channel 1 answers with an empty text, channel 2 with "2" and the others
  // with "0".
  Per("GetChannelProtection", [](int, int c) { return c == 1 ? std::string("") : c == 2 ? "2" : "0"; });
  // The running number of the channel plus 40, so channel 1 of board 0 reads 41 and channel 1 of
  // board 2 reads 40 + 2 * 4 + 1 = 49. Channel 3 of each board answers "hot".
  Per("GetChannelTemperature", [](int b, int c) { return c == 3 ? std::string("hot") : std::to_string(40 + b * 4 + c); });
  Channels("6");
  // Any text but "0", the empty one too, is protection; a temperature that is no number is 0.
  EXPECT_EQ(Get("/v2/micro/protection"),
            R"([{"Channel":"CHL001","Protection":false},{"Channel":"CHL002","Protection":true},{"Channel":"CHL003","Protection":true},{"Channel":"CHL004","Protection":false}])");
  // "hot" keeps its entry with a 0, unlike a failed call, whose channel would be missing from the
  // list.
  EXPECT_EQ(Get("/v2/micro/temperature"),
            R"([{"Channel":"CHL001","Temperature":40},{"Channel":"CHL002","Temperature":41},{"Channel":"CHL003","Temperature":42},{"Channel":"CHL004","Temperature":0}])");
  Channels("3");
  // No full board is no error: the answer is an empty list, and the combined report agrees because
  // both of its halves are empty.
  EXPECT_EQ(Get("/v2/micro/protection"), "[]");
  EXPECT_EQ(Get("/v2/micro/status"), "[]");
  Channels("four");
  EXPECT_EQ(Get("/v2/micro/status"), R"({"status":500,"msg":"strconv.Atoi: parsing \"four\": invalid syntax"})");
  // Channel keys have three digits: the tenth channel is CHL010.
  Channels("12");
  const auto temperatures = nlohmann::json::parse(Get("/v2/micro/temperature"));
  // Three full boards give twelve entries. ASSERT stops the test here if they are fewer, since
  // index 9 is read next.
  ASSERT_EQ(temperatures.size(), 12u);
  EXPECT_EQ(temperatures[9]["Channel"], "CHL010");
  EXPECT_EQ(temperatures[9]["Temperature"], 49);  // board 2, channel 1
}

TEST_F(ScriptedMicroTest, TheCombinedStatusPairsReadingsByChannel) {
  // Protection is known for CHL002, CHL003 and CHL004, temperature for CHL001, CHL003 and CHL004.
  // The sizes agree, so the size check lets them through. Pairing by position would join the
  // protection of CHL002 with the temperature of CHL001; pairing by key leaves CHL003 and CHL004,
  // the channels present in both lists.
  Channels("4");
  // Channel 1's protection and channel 2's temperature cannot be read: both lists hold three
  // entries, but not of the same channels.
  Per("GetChannelProtection", [](int, int c) { return c == 0 ? std::nullopt : std::optional<std::string>(c == 3 ? "1" : "0"); });
  // The reading is 50 plus the index, so each temperature tells which channel it came from: 52
  // belongs to CHL003 and 53 to CHL004.
  Per("GetChannelTemperature", [](int, int c) { return c == 1 ? std::nullopt : std::optional<std::string>(std::to_string(50 + c)); });
  EXPECT_EQ(Get("/v2/micro/status"),
            R"([{"Channel":"CHL003","Protection":false,"Temperature":52},{"Channel":"CHL004","Protection":true,"Temperature":53}])");
}

TEST_F(ScriptedMicroTest, RepliesAsTheyComeInTheFirstFormAndWholeInTheSecond) {
  hal::GenericResponse reply;
  reply.set_result("2");
  fake_.Reply("/serverProtoFiles.DeviceFunctions/GetChannelMode", reply);
  // The first form leaves empty fields out of its JSON and the second writes them, so the same
  // reply appears once without "Type" and once with an empty one.
  EXPECT_EQ(Get("/micro/channel/mode/1"), R"({"Result":"2"})");
  EXPECT_EQ(Get("/v2/micro/1/mode"), R"({"Type":"","Result":"2"})");
  fake_.Reply("/serverProtoFiles.DeviceFunctions/GetBoardID", hal::GenericResponse());
  EXPECT_EQ(Get("/micro/boardid"), "{}");
  // A reply without a result is "{}" in the first form, which hands it on as it is. The second
  // form needs a number from it and so answers 500.
  EXPECT_EQ(Get("/v2/micro/board-id"), R"({"status":500,"msg":"strconv.Atoi: parsing \"\": invalid syntax"})");
  // Only "1" is a lit LED, only "true" is powered.
  for (const std::string text : {"true", "0", ""}) {
    reply.set_result(text);
    fake_.Reply("/serverProtoFiles.DeviceFunctions/GetLedStatus", reply);
    EXPECT_EQ(Get("/v2/micro/led"), R"({"Value":false})") << text;
  }
  // Standby is the reverse of powered, so a text that is not exactly "true", even "True" or "1",
  // reads as standby.
  for (const std::string text : {"True", "1", ""}) {
    reply.set_result(text);
    fake_.Reply("/serverProtoFiles.DeviceFunctions/GetPower", reply);
    EXPECT_EQ(Get("/v2/micro/standby"), R"({"Value":true})") << text;
  }
  // No components is a list still.
  fake_.Reply("/serverProtoFiles.DeviceFunctions/GetHardwareStatus", hal::HardwareStatus());
  EXPECT_EQ(Get("/v2/micro/hw"), R"({"Components":[],"Match":false})");
  // A configuration without Values has no impedances.
  hal::ImpedancesConfig config;
  // The interval is the one field set, which shows that the others are written as zeros and not
  // left out.
  config.set_interval(5);
  fake_.Reply("/serverProtoFiles.DeviceFunctions/GetImpedancesConfig", config);
  EXPECT_EQ(Get("/v2/micro/impedance/config"),
            R"({"Impedances":[],"Calibrated":false,"Interval":5,"SilenceThr":0,"SineFreq":0,"SineGain":0})");
  fake_.Reply("/serverProtoFiles.DeviceFunctions/GetImpedances", hal::Impedances());
  // A reply without entries is a list here as well, and not null.
  EXPECT_EQ(Get("/v2/micro/impedance"), "[]");
}

TEST_F(MicroTest, GroupsConvertBothWaysUnchanged) {
  // Used both as the body sent and as part of the answer expected, so the gateway has to write its
  // keys in this order and its numbers in this form. The Q of 0.7 has no exact binary value and so
  // tests how such a number is printed after the round trip.
  const std::string group =
      R"({"Name":"Front","Id":"g1","Volume":-3.5,"Delay":12,"Type":1,"Channels":[1,2],"Mute":[0,1],"Polarity":[1,0],)"
      R"("Filters":[{"Filters":[1,2]},{"Filters":[3]}],"FiltersParameters":[{"Freq":1000,"Boost":-2.5,"Q":0.7,"Type":4,"Bypass":0}],"Version":"2"})";
  // The same group as the text of the message. A single field that is zero does not show in it, so
  // the "Bypass":0 of the JSON has no counterpart here, while zeros inside a list, as in Mute, are
  // entries and stay.
  const std::string single =
      R"(Id: "g1" Name: "Front" Volume: -3.5 Delay: 12 Type: 1 Version: "2" Channels: 1 Channels: 2 Mute: 0 Mute: 1 )"
      R"(Polarity: 1 Polarity: 0 Filters { Filters: 1 Filters: 2 } Filters { Filters: 3 } )"
      R"(FiltersParameters { Freq: 1000 Boost: -2.5 Q: 0.7 Type: 4 })";
  // The cases change the stored groups in turn. The first PUT fills slot 0, so the GET after it
  // sees one group, and the write to slot 3 then adds slots 1 and 2 as empty groups on the way.
  // The final DELETE takes out slot 1.
  const Case cases[] = {
      {"PUT", "/v2/micro/group", group, 200, "", {"SetGroup{" + single + "}"}},
      {"GET", "/micro/groups", "", 200, R"({"Groups":[)" + group + "]}", {"GetGroups{}"}},
      {"PUT", "/v2/micro/group/3", group, 200, "", {"WriteGroupBySlot{Slot: 3 Group { " + single + " }}"}},
      // A bad slot answers before the body is read; a bad body after the slot.
      {"PUT", "/v2/micro/group/abc", "not json", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})", {}},
      {"PUT", "/v2/micro/group/1", R"({"Channels":"1"})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Channels of type array"})", {}},
      {"PUT", "/v2/micro/group", R"({"Delay":1.5})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number 1.5 into field Delay of type int32"})", {}},
      {"DELETE", "/micro/group/1", "", 200, "", {R"(DeleteGroup{Parameter: "1"})"}},
  };
  for (const auto& c : cases) area_.Check(c, {});
  // What was read back, sent again, makes the same message. Slots below 3 held empty groups: lists
  // without entries are null, filter lists [].
  const auto groups = area_.Serve("GET", "/micro/groups").body;
  // Four slots less the deleted one leave three entries: the group from slot 0, the one empty
  // group that is left, and the group written to slot 3.
  EXPECT_EQ(groups, R"({"Groups":[)" + group + R"(,{"Name":"","Id":"","Volume":0,"Delay":0,"Type":0,"Channels":null,"Mute":null,"Polarity":null,"Filters":[],"FiltersParameters":[],"Version":""},)" + group + "]}");
  // Drops the calls recorded so far, so that the last check sees the SetGroup of the PUT below and
  // nothing else.
  area_.Forget();
  // Parsing and dumping puts the keys in alphabetical order, so the body sent differs in its text
  // from the one above. The message must come out the same, which shows that the order of the keys
  // does not matter.
  const auto first = nlohmann::json::parse(groups)["Groups"][0].dump();
  EXPECT_EQ(area_.Serve("PUT", "/v2/micro/group", first).status, 200);
  EXPECT_EQ(area_.Made({}), Calls{"SetGroup{" + single + "}"});
}

TEST_F(MicroTest, ImpedanceRoutes) {
  // 18446744073709551615 is 2^64 - 1, the largest uint64. It must reach the daemon digit for
  // digit, which it would not if it passed through a double on the way. Negative and fractional
  // values are refused, with no call made. The POST answers with the configuration after the
  // calibration, so Calibrated is true there although the body did not say so.
  const Case cases[] = {
      {"GET", "/v2/micro/impedance", "", 200,
       R"([{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20}])",
       {"GetImpedances{}"}},
      {"GET", "/v2/micro/impedance/config", "", 200,
       R"({"Impedances":[{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20}],"Calibrated":false,"Interval":60,"SilenceThr":-60,"SineFreq":18000,"SineGain":-30})",
       {"GetImpedancesConfig{}"}},
      {"PUT", "/v2/micro/impedance/config",
       R"({"Impedances":[{"Value":18446744073709551615,"Tolerance":5}],"Calibrated":true,"Interval":30,"SilenceThr":-50,"SineFreq":1000,"SineGain":-20})",
       200, "",
       {"SetImpedancesConfig{Values { Impedances { Value: 18446744073709551615 Tolerance: 5 } } Calibrated: true "
        "Interval: 30 SilenceThr: -50 SineFreq: 1000 SineGain: -20}"}},
      {"PUT", "/v2/micro/impedance/config", R"({"Impedances":[{"Value":-1}]})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number -1 into field Value of type uint64"})", {}},
      {"PUT", "/v2/micro/impedance/config", R"({"Impedances":[{"Value":1.5}]})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number 1.5 into field Value of type uint64"})", {}},
      {"POST", "/v2/micro/impedance", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      // An empty body still sends Values, without entries, and every scalar zero.
      {"POST", "/v2/micro/impedance", "{}", 200,
       R"({"Impedances":[{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20},{"Value":8,"Tolerance":20}],"Calibrated":true,"Interval":0,"SilenceThr":0,"SineFreq":0,"SineGain":0})",
       {"CalibrateImpedances{Values { }}"}},
  };
  for (const auto& c : cases) area_.Check(c, {});
  // The calibration answers when the daemon has measured, however long it takes.
  area_.hal().Delay("CalibrateImpedances", 1500ms);
  // The delay of 1500 ms is five times the fixture's 300 ms for a calibration. An answer given
  // before the daemon's would arrive sooner than that and fail the comparison below. A steady
  // clock is used because it cannot be set back in between.
  const auto started = std::chrono::steady_clock::now();
  const auto answer = area_.Serve("POST", "/v2/micro/impedance", R"({"Interval":9})");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_EQ(answer.status, 200);
  // The interval of 9 from the request comes back beside the flag, so the answer belongs to this
  // calibration and not to the one in the table.
  EXPECT_NE(answer.body.find(R"("Calibrated":true,"Interval":9)"), std::string::npos) << answer.body;
  area_.hal().Fail("CalibrateImpedances", grpc::StatusCode::UNKNOWN, "no speaker", 1);
  // A calibration that fails is passed on with the daemon's own text.
  EXPECT_EQ(area_.Serve("POST", "/v2/micro/impedance", "{}").body,
            R"({"status":500,"msg":"rpc error: code = Unknown desc = no speaker"})");
}

TEST_F(MicroTest, EveryRouteAnswers500WithTheCallsStatusText) {
  // Each row names a request and the call that is made to fail for it. The bodies are ones the
  // route accepts, often just "{}", because a refused body would answer 400 before any call. The
  // channel reports name GetNumberOfChannels, as a failed read of a single channel does not fail
  // the protection and temperature reports.
  const testing::FailingRoute routes[] = {
      {"GET", "/micro/device/last-editor", "", "GetLastEditorFlag"},
      {"PUT", "/micro/device/last-editor/1", "", "SetLastEditorFlag"},
      {"GET", "/micro/boardid", "", "GetBoardID"},
      {"PUT", "/micro/boardid/1", "", "SetBoardID"},
      {"GET", "/micro/channel/aes", "", "GetAes"},
      {"PUT", "/micro/channel/aes/1", "", "SetAES"},
      {"GET", "/micro/channel/mode/1", "", "GetChannelMode"},
      {"PUT", "/micro/channel/mode/1/1", "", "SetChannelMode"},
      {"GET", "/micro/channel/protection/0/1", "", "GetChannelProtection"},
      {"GET", "/micro/channel/temperature/0/1", "", "GetChannelTemperature"},
      {"GET", "/micro/device-info", "", "GetDeviceInfo"},
      {"DELETE", "/micro/group/0", "", "DeleteGroup"},
      {"GET", "/micro/groups", "", "GetGroups"},
      {"DELETE", "/micro/groups", "", "DeleteAllGroups"},
      {"GET", "/micro/led", "", "GetLedStatus"},
      {"PUT", "/micro/led/1", "", "SetLedStatus"},
      {"PUT", "/micro/reset", "", "Reset"},
      {"GET", "/micro/standby", "", "GetPower"},
      {"PUT", "/micro/standby/1", "", "Power"},
      {"GET", "/micro/temperature/threshold", "", "GetTemperatureThreshold"},
      {"PUT", "/micro/temperature/threshold/80", "", "SetTemperatureThreshold"},
      {"GET", "/v2/micro", "", "GetDeviceInfo"},
      {"GET", "/v2/micro/1/mode", "", "GetChannelMode"},
      {"PUT", "/v2/micro/1/mode/1", "", "SetChannelMode"},
      {"GET", "/v2/micro/aes", "", "GetAes"},
      {"PUT", "/v2/micro/aes", R"({"Mode":"1"})", "SetAES"},
      {"GET", "/v2/micro/board-id", "", "GetBoardID"},
      {"PUT", "/v2/micro/board-id", R"({"Value":1})", "SetBoardID"},
      {"PUT", "/v2/micro/group", "{}", "SetGroup"},
      {"PUT", "/v2/micro/group/1", "{}", "WriteGroupBySlot"},
      {"GET", "/v2/micro/hw", "", "GetHardwareStatus"},
      {"GET", "/v2/micro/last-editor", "", "GetLastEditorFlag"},
      {"PUT", "/v2/micro/last-editor", "{}", "SetLastEditorFlag"},
      {"GET", "/v2/micro/led", "", "GetLedStatus"},
      {"PUT", "/v2/micro/led", "{}", "SetLedStatus"},
      {"GET", "/v2/micro/protection", "", "GetNumberOfChannels"},
      {"PUT", "/v2/micro/reset", "", "Reset"},
      {"GET", "/v2/micro/standby", "", "GetPower"},
      {"PUT", "/v2/micro/standby", "{}", "Power"},
      {"GET", "/v2/micro/status", "", "GetNumberOfChannels"},
      {"GET", "/v2/micro/temperature", "", "GetNumberOfChannels"},
      {"GET", "/v2/micro/temperature/threshold", "", "GetTemperatureThreshold"},
      {"PUT", "/v2/micro/temperature/threshold", R"({"Value":1})", "SetTemperatureThreshold"},
      {"GET", "/v2/micro/impedance", "", "GetImpedances"},
      {"POST", "/v2/micro/impedance", "{}", "CalibrateImpedances"},
      {"GET", "/v2/micro/impedance/config", "", "GetImpedancesConfig"},
      {"PUT", "/v2/micro/impedance/config", "{}", "SetImpedancesConfig"},
  };
  // The same text is used for all of them, so a route that swallowed the status or worded it
  // differently would stand out.
  for (const auto& route : routes) area_.CheckFailure(route, "device busy", {});
}

TEST_F(MicroTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  const auto routes = area_.router().Routes();
  // The three groups lie one after another: indexes 0 to 20, 21 to 46 and 47. ASSERT guards the
  // fixed indexes used below, and a new route has to be counted in here, with the indexes after it
  // moved up.
  ASSERT_EQ(routes.size(), 48u);  // 21 under /micro, 26 under /v2/micro, the websocket
  // The first and last route of a group are checked, so a route registered in the wrong group
  // moves one of these borders.
  EXPECT_EQ(routes[0]->pattern, "/micro/device/last-editor");
  EXPECT_EQ(routes[20]->pattern, "/micro/temperature/threshold/:value");
  EXPECT_EQ(routes[21]->pattern, "/v2/micro");
  EXPECT_EQ(routes[46]->pattern, "/v2/micro/impedance/config");
  EXPECT_EQ(routes[47]->pattern, "/micro/ws/temperature");
  const auto doc = nlohmann::json::parse(ReadDoc(area_.router(), GatewaySwaggerInfo()));
  // Compared with an empty list instead of testing for emptiness, so a failure prints what the
  // check returned.
  EXPECT_EQ(CheckDoc(area_.router(), doc), std::vector<std::string>{});
}

// Picks the messages out of the client's output: a line with one character and a space in front
// counts, and the rest of it is the message. From "1 {}" this takes "{}". Other lines are passed
// over.
std::vector<std::string> Messages(const std::string& out) {
  std::vector<std::string> messages;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // The length is tested first, so an empty line is never indexed. A line with nothing behind
    // its prefix is skipped too.
    if (line.size() > 2 && line[1] == ' ') messages.push_back(line.substr(2));
  }
  return messages;
}

TEST_F(MicroTest, TheChannelStatusReachesEveryBrowser) {
  auto client = testing::WsClient({"read", area_.Listen("/micro/ws/temperature"), "2", "1"});
  // The state may change only when both connections are registered, since a status sent earlier
  // would miss a browser and leave the client waiting.
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 2; }));
  area_.hal().SetChannelState(2, 80, true);
  // Waits for the client to end, which it does after it has read its messages.
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  // The same entries as in the combined report, wrapped in an object under "Status".
  const std::string status =
      R"({"Status":[{"Channel":"CHL001","Protection":false,"Temperature":35},{"Channel":"CHL002","Protection":false,"Temperature":36},)"
      R"({"Channel":"CHL003","Protection":true,"Temperature":80},{"Channel":"CHL004","Protection":false,"Temperature":38}]})";
  // Both browsers must get the same text, so a status that reached one of them alone or came twice
  // to the same one and a third time fails on the count.
  EXPECT_EQ(Messages(finished->out), (std::vector<std::string>{status, status}));
}

TEST_F(ScriptedMicroTest, AStatusWithoutChannelsIsAnEmptyListAndTheStreamIsReopened) {
  // The stream to the daemon is expected as soon as the gateway listens, before a browser has
  // connected.
  const int port = gateway_.Listen();
  const std::string method = "/serverProtoFiles.DeviceFunctions/OpenNotificationStream";
  ASSERT_TRUE(fake_.WaitForStreams(method, 1));
  // The stream ends; the gateway opens it again at once.
  fake_.EndStreams(method, grpc::Status::OK);
  // The old stream has been ended, so this wait is met by a new one. An end with the status OK
  // must lead to a new stream as well as an error would.
  ASSERT_TRUE(fake_.WaitForStreams(method, 1));
  // The client runs beside the test, which has to go on pushing statuses while the client
  // connects.
  auto client = testing::WsClient({"read", "ws://127.0.0.1:" + std::to_string(port) + "/micro/ws/temperature", "1", "1"});
  // Statuses until the client, once connected, has read one.
  while (client.wait_for(50ms) != std::future_status::ready) fake_.Push(method, hal::AmplifierStatus());
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  // One message is read, and a status without channels is written as an empty list and not as
  // null.
  EXPECT_EQ(Messages(finished->out), std::vector<std::string>{R"({"Status":[]})"});
}

TEST(MicroDownTest, RoutesAnswer500WhileTheDaemonIsDown) {
  ::setenv("DSP_GRPC_SERVER_URL", "127.0.0.1:1", 1);
  // The sink drops each line, which keeps the log of the failing call out of the test's output.
  basekit::Logger log(basekit::LogStyle::kPlain, [](std::string_view) {});
  // Declared before the gateway, so that the gateway is gone first and no request can reach a
  // controller already destroyed.
  micro::MicroController controller;
  testing::ServedGateway gateway(log);
  ASSERT_TRUE(controller.Init(gateway.router(), "micro"));  // dialling does not wait for the daemon
  // The connection is first needed here, so it is the call and not Init that reports the missing
  // daemon.
  const auto answer = gateway.Serve("GET", "/micro/boardid");
  EXPECT_EQ(answer.status, 500);
  // Only the beginning is compared, because the text after "desc = " comes from the gRPC library
  // and not from the gateway.
  EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":"rpc error: code = Unavailable desc = )")) << answer.body;
}

}  // namespace
}  // namespace serpiogate
