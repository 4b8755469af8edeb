#include "areas/micro/micro_controller.h"

#include <string>

#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::micro {
namespace {

using namespace route_calls;
using namespace route_docs;

const ParamDoc kValue = Path("value", "a decimal integer", "integer");
const ParamDoc kBoard = Path("value1", "board, from 0", "integer");
const ParamDoc kBoardChannel = Path("value2", "channel within the board, 0 to 3", "integer");

void DefineRecords(Router& router) {
  router.Define("data.GenericResponse",
                R"({"type":"object","properties":{"Type":{"type":"string"},"Result":{"type":"string"}}})");
  router.Define("data.GenericMicroResponse",
                R"({"type":"object","properties":{"Type":{"type":"string"},"Result":{"type":"string"}}})");
  router.Define("data.MicroResponse", R"({"type":"object","properties":{
    "Model":{"type":"string"},"SerialNumber":{"type":"string"},"FirmwareMicro":{"type":"string"},
    "SSProjectName":{"type":"string"},"SSProjectRevision":{"type":"string"},"SampleRate":{"type":"string"},
    "ParameterFileName":{"type":"string"},"ParameterRevision":{"type":"string"}}})");
  router.Define("data.LastEditorResponse",
                R"({"type":"object","properties":{"LastEditor":{"type":"integer","description":"0 SERPIO, 1 TALMORA"}}})");
  router.Define("data.IntegerDto", kIntegerSchema);
  router.Define("data.IntegerResponse", kIntegerSchema);
  router.Define("data.BooleanDto", kBooleanSchema);
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.AesDto", R"({"type":"object","properties":{"Mode":{"type":"string"}}})");
  router.Define("data.AesResponse", R"({"type":"object","properties":{"Mode":{"type":"string"}}})");
  router.Define("data.HardwareComponentResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Expected":{"type":"boolean"},"Detected":{"type":"boolean"}}})");
  router.Define("data.HardwareResponse", R"({"type":"object","properties":{
    "Components":{"type":"array","items":{"$ref":"#/definitions/data.HardwareComponentResponse"}},"Match":{"type":"boolean"}}})");
  router.Define("data.ProtectionResponse",
                R"({"type":"object","properties":{"Channel":{"type":"string"},"Protection":{"type":"boolean"}}})");
  router.Define("data.ProtectionResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.ProtectionResponse"}})");
  router.Define("data.TemperatureResponse",
                R"({"type":"object","properties":{"Channel":{"type":"string"},"Temperature":{"type":"integer"}}})");
  router.Define("data.TemperatureResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.TemperatureResponse"}})");
  router.Define("data.StatusResponse", R"({"type":"object","properties":{
    "Channel":{"type":"string"},"Protection":{"type":"boolean"},"Temperature":{"type":"integer"}}})");
  router.Define("data.StatusResponseList", R"({"type":"array","items":{"$ref":"#/definitions/data.StatusResponse"}})");
  router.Define("data.FilterMapDto",
                R"({"type":"object","properties":{"Filters":{"type":"array","items":{"type":"integer"}}}})");
  router.Define("data.FilterBlockDto", R"({"type":"object","properties":{
    "Freq":{"type":"integer"},"Boost":{"type":"number"},"Q":{"type":"number"},"Type":{"type":"integer"},
    "Bypass":{"type":"integer"}}})");
  router.Define("data.GroupDto", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Id":{"type":"string"},"Volume":{"type":"number"},"Delay":{"type":"integer"},
    "Type":{"type":"integer","description":"0 input group, 1 output group"},
    "Channels":{"type":"array","items":{"type":"integer"}},"Mute":{"type":"array","items":{"type":"integer"}},
    "Polarity":{"type":"array","items":{"type":"integer"}},
    "Filters":{"type":"array","items":{"$ref":"#/definitions/data.FilterMapDto"}},
    "FiltersParameters":{"type":"array","items":{"$ref":"#/definitions/data.FilterBlockDto"}},
    "Version":{"type":"string"}}})");
  router.Define("data.GroupsResponse",
                R"({"type":"object","properties":{"Groups":{"type":"array","items":{"$ref":"#/definitions/data.GroupDto"}}}})");
  router.Define("data.Impedance",
                R"({"type":"object","properties":{"Value":{"type":"integer"},"Tolerance":{"type":"integer"}}})");
  router.Define("data.ImpedanceList", R"({"type":"array","items":{"$ref":"#/definitions/data.Impedance"}})");
  router.Define("data.ImpedanceConfig", R"({"type":"object","properties":{
    "Impedances":{"type":"array","items":{"$ref":"#/definitions/data.Impedance"}},"Calibrated":{"type":"boolean"},
    "Interval":{"type":"integer"},"SilenceThr":{"type":"integer"},"SineFreq":{"type":"integer"},
    "SineGain":{"type":"integer"}}})");
}

}  // namespace

MicroController::MicroController() = default;
MicroController::~MicroController() = default;

basekit::Result<void> MicroController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineRecords(router);
  MicroService& service = service_;
  const CallsOf of(service);
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));
  const auto value = PathInt64("value"), value1 = PathInt64("value1"), value2 = PathInt64("value2");
  const std::vector<ParamDoc> mode = {Path("value1", "channel", "integer"), Path("value2", "mode: 0, 1 or 2", "integer")};

  // ---- First form: values in the path, the daemon's replies as they come ----
  Register(root, {
      {"GET", "/device/last-editor", of(&MicroService::LastEditor),
       Get("The editor that changed the device last", {}, "data.LastEditorResponse")},
      {"PUT", "/device/last-editor/:editor", of(&MicroService::SetLastEditor, PathText("editor")),
       Put("Records the last editor", {Path("editor", "1 for TALMORA, anything else SERPIO")})},
      {"GET", "/boardid", of(&MicroService::BoardId), Get("The board identifier", {}, "data.GenericResponse")},
      {"PUT", "/boardid/:value", of(&MicroService::SetBoardId, value), Put("Sets the board identifier", {kValue}, true)},
      {"GET", "/channel/aes", of(&MicroService::GetAes), Get("The AES input mode", {}, "data.GenericResponse")},
      {"PUT", "/channel/aes/:value", of(&MicroService::SetAes, value), Put("Sets the AES input mode", {kValue}, true)},
      {"GET", "/channel/mode/:value", of(&MicroService::GetChannelMode, value),
       Get("A channel's mode", {kValue}, "data.GenericResponse", true)},
      {"PUT", "/channel/mode/:value1/:value2", of(&MicroService::SetChannelMode, value1, value2),
       Put("Sets a channel's mode", mode, true)},
      {"GET", "/channel/protection/:value1/:value2", of(&MicroService::GetProtection, value1, value2),
       Get("Whether a channel is in protection (\"0\": not)", {kBoard, kBoardChannel}, "data.GenericResponse", true)},
      {"GET", "/channel/temperature/:value1/:value2", of(&MicroService::GetTemperature, value1, value2),
       Get("A channel's temperature", {kBoard, kBoardChannel}, "data.GenericResponse", true)},
      {"GET", "/device-info", of(&MicroService::DeviceInfo), Get("The amplifier's identity", {}, "data.MicroResponse")},
      {"DELETE", "/group/:value", of(&MicroService::DeleteGroup, value),
       Put("Deletes a group", {Path("value", "group number", "integer")}, true)},
      {"GET", "/groups", of.As<GroupsResponse>(&MicroService::GetGroups),
       Get("The channel groups", {}, "data.GroupsResponse")},
      {"DELETE", "/groups", of(&MicroService::DeleteAllGroups), Put("Deletes every group", {})},
      {"GET", "/led", of(&MicroService::GetLed), Get("The status LED (\"1\": on)", {}, "data.GenericResponse")},
      {"PUT", "/led/:status", of(&MicroService::SetLed, PathText("status")),
       Put("Sets the status LED", {Path("status", "1 on, 0 off")})},
      {"PUT", "/reset", of(&MicroService::Reset), Put("Resets the amplifier", {})},
      {"GET", "/standby", of(&MicroService::GetStandby), Get("The power state (\"true\": on)", {}, "data.GenericResponse")},
      {"PUT", "/standby/:status", of(&MicroService::SetStandby, PathText("status")),
       Put("Powers the amplifier on (1) or to standby (0)", {Path("status", "1 on, 0 standby")})},
      {"GET", "/temperature/threshold", of(&MicroService::GetTemperatureThreshold),
       Get("The temperature threshold", {}, "data.GenericResponse")},
      {"PUT", "/temperature/threshold/:value", of(&MicroService::SetTemperatureThreshold, value),
       Put("Sets the temperature threshold", {kValue}, true)},
  });

  // ---- Second form: JSON bodies, typed replies ----
  const auto whole = [](const GenericResponse& reply) { return GenericMicroResponse{reply.Type, reply.Result}; };
  const auto aes = [](const GenericResponse& reply) { return AesResponse{reply.Result}; };
  const auto board = [](std::int64_t id) { return IntegerResponse{static_cast<std::int32_t>(id)}; };
  const auto standby = [&service](bool to_standby) { return service.SetStandby(to_standby ? "0" : "1"); };
  Register(v2, {
      {"GET", "", of(&MicroService::DeviceInfo), Get("The amplifier's identity", {}, "data.MicroResponse")},
      {"GET", "/:value/mode", of.Then(&MicroService::GetChannelMode, whole, value),
       Get("A channel's mode", {kValue}, "data.GenericMicroResponse", true)},
      {"PUT", "/:value1/mode/:value2", of(&MicroService::SetChannelMode, value1, value2),
       Put("Sets a channel's mode", mode, true)},
      {"GET", "/aes", of.Then(&MicroService::GetAes, aes), Get("The AES input mode", {}, "data.AesResponse")},
      {"PUT", "/aes", of(&MicroService::SetAes_v2, BodyMember(&AesDto::Mode)),
       WithBody(Put("Sets the AES input mode", {}), "data.AesDto")},
      {"GET", "/board-id", of.Then(&MicroService::GetBoardId_v2, board),
       Get("The board identifier", {}, "data.IntegerResponse")},
      {"PUT", "/board-id", of(&MicroService::SetBoardId, BodyMember(&IntegerDto::Value)),
       WithBody(Put("Sets the board identifier", {}), "data.IntegerDto")},
      {"PUT", "/group", of(&MicroService::SetGroup_v2, Body<GroupDto>()),
       WithBody(Put("Writes a group", {}), "data.GroupDto")},
      // The slot first: a bad slot answers before the body is read.
      {"PUT", "/group/:value", of(&MicroService::SetGroupSlot_v2, value, Body<GroupDto>()),
       WithBody(Put("Writes a group into a slot", {Path("value", "group slot, from 0", "integer")}, true),
                "data.GroupDto")},
      {"GET", "/hw", of(&MicroService::GetHardware),
       Get("The expected and detected hardware components", {}, "data.HardwareResponse")},
      {"GET", "/last-editor", of.As<LastEditorResponse>(&MicroService::LastEditor_v2),
       Get("The editor that changed the device last", {}, "data.LastEditorResponse")},
      {"PUT", "/last-editor", of(&MicroService::SetLastEditor_v2, BodyMember(&IntegerDto::Value)),
       WithBody(Put("Records the last editor: 1 TALMORA, anything else SERPIO", {}), "data.IntegerDto")},
      {"GET", "/led", of.As<BooleanResponse>(&MicroService::GetLed_v2),
       Get("Whether the status LED is on", {}, "data.BooleanResponse")},
      {"PUT", "/led", of(&MicroService::SetLed_v2, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches the status LED", {}), "data.BooleanDto")},
      {"GET", "/protection", of(&MicroService::GetProtection_v2),
       Get("Every channel's protection", {}, "data.ProtectionResponseList")},
      {"PUT", "/reset", of(&MicroService::Reset), Put("Resets the amplifier", {})},
      {"GET", "/standby", of.As<BooleanResponse>(&MicroService::GetStandby_v2),
       Get("Whether the amplifier is in standby", {}, "data.BooleanResponse")},
      {"PUT", "/standby", Calls(standby, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Puts the amplifier in standby (true) or powers it on (false)", {}), "data.BooleanDto")},
      {"GET", "/status", of(&MicroService::GetStatus_v2),
       Get("Every channel's protection and temperature", {}, "data.StatusResponseList")},
      {"GET", "/temperature", of(&MicroService::GetTemperature_v2),
       Get("Every channel's temperature", {}, "data.TemperatureResponseList")},
      {"GET", "/temperature/threshold", of.As<IntegerResponse>(&MicroService::GetTemperatureThreshold_v2),
       Get("The temperature threshold", {}, "data.IntegerResponse")},
      {"PUT", "/temperature/threshold", of(&MicroService::SetTemperatureThreshold, BodyMember(&IntegerDto::Value)),
       WithBody(Put("Sets the temperature threshold", {}), "data.IntegerDto")},
      {"GET", "/impedance", of(&MicroService::GetImpedances), Get("The latest measured impedances", {}, "data.ImpedanceList")},
      {"POST", "/impedance", of(&MicroService::CalibrateImpedance, Body<ImpedanceConfig>()),
       WithBody(Get("Calibrates the impedance references; answers when the measurement is done", {},
                    "data.ImpedanceConfig"),
                "data.ImpedanceConfig")},
      {"GET", "/impedance/config", of(&MicroService::GetImpedanceConfig),
       Get("The impedance monitor's configuration", {}, "data.ImpedanceConfig")},
      {"PUT", "/impedance/config", of(&MicroService::SetImpedanceConfig, Body<ImpedanceConfig>()),
       WithBody(Put("Replaces the impedance monitor's configuration", {}), "data.ImpedanceConfig")},
  });

  // ---- The channels' status, relayed to browsers ----
  status_ = StartRelayHub(32, router.Log());
  service_.RelayStatus(*status_);
  root.GET("/ws/temperature", status_->Route(),
           Websocket("The channels' protection and temperature", "Each message is one status of every channel.",
                     R"({"Status":[{"Channel":"CHL001","Protection":false,"Temperature":35},)"
                     R"({"Channel":"CHL002","Protection":false,"Temperature":36}]})"));
  return {};
}

}  // namespace serpiogate::micro
