// The front-button area's routes against the button daemon's stand-in: request, exact reply, and
// the calls the daemon received.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/buttons/button_controller.h"
#include "standins/button.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using testing::CallTexts;

constexpr char kDefaultConfiguration[] =
    R"({"Buttons":[{"ActionShort":1,"ActionMid":0,"ActionLong":2,"PresetGuid":0,"AudioSections":[],)"
    R"("SystemSections":[],"LowerPressTime":1000,"UpperPressTime":3000}],"Gpios":[{"Actions":[]},{"Actions":[]}]})";

// The stand-in's button 0 with a preset action and sections, to see what a change keeps.
void PresetButton(standins::Button::State& state) {
  auto* button = state.configuration.mutable_buttons(0);
  button->set_presetguid(4);
  button->add_audiosections("INPUT");
  button->add_systemsections(2);
}

struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(standins::Button::State&)> setup;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

TEST(ButtonAreaTest, RoutesAgainstTheButtonDaemon) {
  const std::string kKeep = "ActionShort: 1 ActionLong: 2 LowerPressTime: 1000 UpperPressTime: 3000";
  const std::string kKeepPreset = "ActionShort: 1 ActionLong: 2 PresetGuid: 4 AudioSections: \"INPUT\" "
                                  "SystemSections: 2 LowerPressTime: 1000 UpperPressTime: 3000";
  const Case cases[] = {
      {"read", "GET", "/buttons/configuration", "", nullptr, 200, kDefaultConfiguration, {"GetConfiguration{}"}},
      {"read with entries", "GET", "/buttons/configuration", "",
       [](auto& s) {
         PresetButton(s);
         auto* entry = s.configuration.mutable_gpios(1)->add_conf();
         entry->set_triggervalue(1);
         entry->set_oscaddress("/dsp/mute");
         entry->add_oscparams("CHL001");
       },
       200,
       R"({"Buttons":[{"ActionShort":1,"ActionMid":0,"ActionLong":2,"PresetGuid":4,"AudioSections":["INPUT"],)"
       R"("SystemSections":[2],"LowerPressTime":1000,"UpperPressTime":3000}],"Gpios":[{"Actions":[]},)"
       R"({"Actions":[{"TriggerValue":1,"OscAddress":"/dsp/mute","OscParams":["CHL001"]}]}]})",
       {"GetConfiguration{}"}},
      {"no buttons, no inputs", "GET", "/buttons/configuration", "", [](auto& s) { s.configuration.Clear(); }, 200,
       R"({"Buttons":[],"Gpios":[]})", {"GetConfiguration{}"}},
      {"one field changes, the others are read back", "PUT", "/buttons/configuration",
       R"({"ButtonId":0,"ActionShort":2})", nullptr, 200, "",
       {"GetConfiguration{}", "SetConfiguration{ActionShort: 2 ActionLong: 2 LowerPressTime: 1000 UpperPressTime: 3000}"}},
      {"no ButtonId is button 0", "PUT", "/buttons/configuration", R"({"ActionMid":3})", nullptr, 200, "",
       {"GetConfiguration{}", "SetConfiguration{ActionShort: 1 ActionMid: 3 ActionLong: 2 LowerPressTime: 1000 "
                              "UpperPressTime: 3000}"}},
      {"present zero sets zero", "PUT", "/buttons/configuration", R"({"actionshort":0,"PresetGuid":0})", PresetButton,
       200, "",
       {"GetConfiguration{}", "SetConfiguration{ActionLong: 2 AudioSections: \"INPUT\" SystemSections: 2 "
                              "LowerPressTime: 1000 UpperPressTime: 3000}"}},
      {"an empty list clears", "PUT", "/buttons/configuration", R"({"AudioSections":[],"SystemSections":[5,6]})",
       PresetButton, 200, "",
       {"GetConfiguration{}", "SetConfiguration{ActionShort: 1 ActionLong: 2 PresetGuid: 4 SystemSections: 5 "
                              "SystemSections: 6 LowerPressTime: 1000 UpperPressTime: 3000}"}},
      {"null and absent keep", "PUT", "/buttons/configuration", R"({"AudioSections":null,"ActionLong":null})",
       PresetButton, 200, "", {"GetConfiguration{}", "SetConfiguration{" + kKeepPreset + "}"}},
      {"empty object writes the button unchanged", "PUT", "/buttons/configuration", "{}", nullptr, 200, "",
       {"GetConfiguration{}", "SetConfiguration{" + kKeep + "}"}},
      {"negative index", "PUT", "/buttons/configuration", R"({"ButtonId":-1,"ActionShort":2})", nullptr, 500,
       R"({"status":500,"msg":"button index -1 is out of range"})", {"GetConfiguration{}"}},
      {"index equal to the count", "PUT", "/buttons/configuration", R"({"ButtonId":1})", nullptr, 500,
       R"({"status":500,"msg":"button index 1 is out of range"})", {"GetConfiguration{}"}},
      {"text as ButtonId", "PUT", "/buttons/configuration", R"({"ButtonId":"0"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field ButtonId of type int32"})", {}},
      {"number as a section", "PUT", "/buttons/configuration", R"({"AudioSections":[1]})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field AudioSections of type string"})", {}},
      {"empty body", "PUT", "/buttons/configuration", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"gpio from an empty object", "PUT", "/buttons/gpio", "{}", nullptr, 200, "", {"SetGpio{Configuration { }}"}},
      {"gpio entry", "PUT", "/buttons/gpio",
       R"({"Id":1,"Configuration":{"TriggerValue":1,"OscAddress":"/dsp/mute","OscParams":["CHL001","1"]}})", nullptr,
       200, "",
       {"SetGpio{Id: 1 Configuration { TriggerValue: 1 OscAddress: \"/dsp/mute\" OscParams: \"CHL001\" OscParams: "
        "\"1\" }}"}},
      {"gpio the daemon does not have", "PUT", "/buttons/gpio", R"({"Id":5})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = gpio 5 does not exist"})",
       {"SetGpio{Id: 5 Configuration { }}"}},
      {"number as OscAddress", "PUT", "/buttons/gpio", R"({"Configuration":{"OscAddress":5}})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field OscAddress of type string"})", {}},
      {"actions", "GET", "/buttons/actions", "", nullptr, 200,
       R"([{"Id":0,"Name":"none","Description":"Does nothing"},)"
       R"({"Id":1,"Name":"standby","Description":"Switches standby on or off"},)"
       R"({"Id":2,"Name":"preset","Description":"Applies the button's device preset"}])",
       {"GetActions{}"}},
      {"no actions", "GET", "/buttons/actions", "", [](auto& s) { s.actions.Clear(); }, 200, "[]", {"GetActions{}"}},
      {"front button", "GET", "/buttons/frontal", "", nullptr, 200, R"({"Value":true})", {"HasFrontalButton{}"}},
      {"no front button", "GET", "/buttons/frontal", "", [](auto& s) { s.has_frontal_button = false; }, 200,
       R"({"Value":false})", {"HasFrontalButton{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standins::Button daemon;
    if (c.setup) daemon.Edit(c.setup);
    AreaFixture<buttons::ButtonController> area("buttons", "BUTTONS", daemon.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(CallTexts(daemon.fake()), c.calls);
  }
}

TEST(ButtonAreaTest, AChangeReachesTheDaemonsState) {
  standins::Button daemon;
  AreaFixture<buttons::ButtonController> area("buttons", "BUTTONS", daemon.Address());
  ASSERT_EQ(area.Serve("PUT", "/buttons/configuration", R"({"ActionMid":7,"AudioSections":["OUTPUT"]})").status, 200);
  const auto answer = area.Serve("GET", "/buttons/configuration");
  EXPECT_EQ(answer.body,
            R"({"Buttons":[{"ActionShort":1,"ActionMid":7,"ActionLong":2,"PresetGuid":0,"AudioSections":["OUTPUT"],)"
            R"("SystemSections":[],"LowerPressTime":1000,"UpperPressTime":3000}],"Gpios":[{"Actions":[]},{"Actions":[]}]})");
}

// Every route answers 500 with the call's status text when the daemon fails; a failed read of a
// change sends no write.
TEST(ButtonAreaTest, FailedCallsAnswer500) {
  const struct {
    std::string method, target, body, failing;
  } cases[] = {
      {"GET", "/buttons/configuration", "", "GetConfiguration"},
      {"PUT", "/buttons/configuration", R"({"ActionShort":2})", "GetConfiguration"},
      {"PUT", "/buttons/configuration", R"({"ActionShort":2})", "SetConfiguration"},
      {"PUT", "/buttons/gpio", "{}", "SetGpio"},
      {"GET", "/buttons/actions", "", "GetActions"},
      {"GET", "/buttons/frontal", "", "HasFrontalButton"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.failing);
    standins::Button daemon;
    daemon.fake().FailOnce("/buttonproto.ButtonService/" + c.failing, grpc::StatusCode::UNKNOWN, "daemon busy");
    AreaFixture<buttons::ButtonController> area("buttons", "BUTTONS", daemon.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"status":500,"msg":"rpc error: code = Unknown desc = daemon busy"})");
    EXPECT_EQ(daemon.fake().CallCount("/buttonproto.ButtonService/SetConfiguration"), c.failing == "SetConfiguration");
  }
}

// A daemon that is not there answers 500, never "no front button".
TEST(ButtonAreaTest, UnreachableDaemonIsNotFalse) {
  testing::ExpectUnavailable<buttons::ButtonController>("buttons", "BUTTONS", "GET", "/buttons/frontal");
}

}  // namespace
}  // namespace serpiogate
