#include "areas/micro/micro_controller.h"

#include <string>

#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/numbers.h"
#include "frame/values.h"
#include "http/router.h"
#include "ws/hub.h"

namespace serpiogate::micro {
namespace {

using namespace route_docs;

// The path integers of the first form: base 10, signed, 64 bits.
basekit::Result<std::int64_t> PathInt(Context& c, std::string_view name) { return ParseInt(c.Param(name), 64); }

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
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));

  // ---- First form: values in the path, the daemon's replies as they come ----
  root.GET("/device/last-editor", [&service](Context& c) { Answer(c, service.LastEditor()); },
           Get("The editor that changed the device last", {}, "data.LastEditorResponse"));
  root.PUT("/device/last-editor/:editor", [&service](Context& c) { Answer(c, service.SetLastEditor(c.Param("editor"))); },
           Put("Records the last editor", {Path("editor", "1 for TALMORA, anything else SERPIO")}));
  root.GET("/boardid", [&service](Context& c) { Answer(c, service.BoardId()); },
           Get("The board identifier", {}, "data.GenericResponse"));
  root.PUT("/boardid/:value",
           [&service](Context& c) {
             auto value = PathInt(c, "value");
             if (!value) return BadRequest(c, value.error());
             Answer(c, service.SetBoardId(*value));
           },
           Put("Sets the board identifier", {kValue}, true));
  root.GET("/channel/aes", [&service](Context& c) { Answer(c, service.GetAes()); },
           Get("The AES input mode", {}, "data.GenericResponse"));
  root.PUT("/channel/aes/:value",
           [&service](Context& c) {
             auto value = PathInt(c, "value");
             if (!value) return BadRequest(c, value.error());
             Answer(c, service.SetAes(*value));
           },
           Put("Sets the AES input mode", {kValue}, true));
  root.GET("/channel/mode/:value",
           [&service](Context& c) {
             auto value = PathInt(c, "value");
             if (!value) return BadRequest(c, value.error());
             Answer(c, service.GetChannelMode(*value));
           },
           Get("A channel's mode", {kValue}, "data.GenericResponse", true));
  root.PUT("/channel/mode/:value1/:value2",
           [&service](Context& c) {
             auto channel = PathInt(c, "value1");
             if (!channel) return BadRequest(c, channel.error());
             auto mode = PathInt(c, "value2");
             if (!mode) return BadRequest(c, mode.error());
             Answer(c, service.SetChannelMode(*channel, *mode));
           },
           Put("Sets a channel's mode",
               {Path("value1", "channel", "integer"), Path("value2", "mode: 0, 1 or 2", "integer")}, true));
  root.GET("/channel/protection/:value1/:value2",
           [&service](Context& c) {
             auto board = PathInt(c, "value1");
             if (!board) return BadRequest(c, board.error());
             auto channel = PathInt(c, "value2");
             if (!channel) return BadRequest(c, channel.error());
             Answer(c, service.GetProtection(*board, *channel));
           },
           Get("Whether a channel is in protection (\"0\": not)", {kBoard, kBoardChannel}, "data.GenericResponse", true));
  root.GET("/channel/temperature/:value1/:value2",
           [&service](Context& c) {
             auto board = PathInt(c, "value1");
             if (!board) return BadRequest(c, board.error());
             auto channel = PathInt(c, "value2");
             if (!channel) return BadRequest(c, channel.error());
             Answer(c, service.GetTemperature(*board, *channel));
           },
           Get("A channel's temperature", {kBoard, kBoardChannel}, "data.GenericResponse", true));
  root.GET("/device-info", [&service](Context& c) { Answer(c, service.DeviceInfo()); },
           Get("The amplifier's identity", {}, "data.MicroResponse"));
  root.DELETE("/group/:value",
              [&service](Context& c) {
                auto value = PathInt(c, "value");
                if (!value) return BadRequest(c, value.error());
                Answer(c, service.DeleteGroup(*value));
              },
              Put("Deletes a group", {Path("value", "group number", "integer")}, true));
  root.GET("/groups",
           [&service](Context& c) {
             auto groups = service.GetGroups();
             if (!groups) return InternalError(c, groups.error());
             Reply(c, GroupsResponse{std::move(*groups)});
           },
           Get("The channel groups", {}, "data.GroupsResponse"));
  root.DELETE("/groups", [&service](Context& c) { Answer(c, service.DeleteAllGroups()); },
              Put("Deletes every group", {}));
  root.GET("/led", [&service](Context& c) { Answer(c, service.GetLed()); },
           Get("The status LED (\"1\": on)", {}, "data.GenericResponse"));
  root.PUT("/led/:status", [&service](Context& c) { Answer(c, service.SetLed(c.Param("status"))); },
           Put("Sets the status LED", {Path("status", "1 on, 0 off")}));
  root.PUT("/reset", [&service](Context& c) { Answer(c, service.Reset()); }, Put("Resets the amplifier", {}));
  root.GET("/standby", [&service](Context& c) { Answer(c, service.GetStandby()); },
           Get("The power state (\"true\": on)", {}, "data.GenericResponse"));
  root.PUT("/standby/:status", [&service](Context& c) { Answer(c, service.SetStandby(c.Param("status"))); },
           Put("Powers the amplifier on (1) or to standby (0)", {Path("status", "1 on, 0 standby")}));
  root.GET("/temperature/threshold", [&service](Context& c) { Answer(c, service.GetTemperatureThreshold()); },
           Get("The temperature threshold", {}, "data.GenericResponse"));
  root.PUT("/temperature/threshold/:value",
           [&service](Context& c) {
             auto value = PathInt(c, "value");
             if (!value) return BadRequest(c, value.error());
             Answer(c, service.SetTemperatureThreshold(*value));
           },
           Put("Sets the temperature threshold", {kValue}, true));

  // ---- Second form: JSON bodies, typed replies ----
  v2.GET("", [&service](Context& c) { Answer(c, service.DeviceInfo()); },
         Get("The amplifier's identity", {}, "data.MicroResponse"));
  v2.GET("/:value/mode",
         [&service](Context& c) {
           auto value = PathInt(c, "value");
           if (!value) return BadRequest(c, value.error());
           auto mode = service.GetChannelMode(*value);
           if (!mode) return InternalError(c, mode.error());
           Reply(c, GenericMicroResponse{mode->Type, mode->Result});
         },
         Get("A channel's mode", {kValue}, "data.GenericMicroResponse", true));
  v2.PUT("/:value1/mode/:value2",
         [&service](Context& c) {
           auto channel = PathInt(c, "value1");
           if (!channel) return BadRequest(c, channel.error());
           auto mode = PathInt(c, "value2");
           if (!mode) return BadRequest(c, mode.error());
           Answer(c, service.SetChannelMode(*channel, *mode));
         },
         Put("Sets a channel's mode", {Path("value1", "channel", "integer"), Path("value2", "mode: 0, 1 or 2", "integer")},
             true));
  v2.GET("/aes",
         [&service](Context& c) {
           auto aes = service.GetAes();
           if (!aes) return InternalError(c, aes.error());
           Reply(c, AesResponse{aes->Result});
         },
         Get("The AES input mode", {}, "data.AesResponse"));
  v2.PUT("/aes",
         [&service](Context& c) {
           AesDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetAes_v2(body.Mode));
         },
         WithBody(Put("Sets the AES input mode", {}), "data.AesDto"));
  v2.GET("/board-id",
         [&service](Context& c) {
           auto id = service.GetBoardId_v2();
           if (!id) return InternalError(c, id.error());
           Reply(c, IntegerResponse{static_cast<std::int32_t>(*id)});
         },
         Get("The board identifier", {}, "data.IntegerResponse"));
  v2.PUT("/board-id",
         [&service](Context& c) {
           IntegerDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetBoardId(body.Value));
         },
         WithBody(Put("Sets the board identifier", {}), "data.IntegerDto"));
  v2.PUT("/group",
         [&service](Context& c) {
           GroupDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetGroup_v2(body));
         },
         WithBody(Put("Writes a group", {}), "data.GroupDto"));
  v2.PUT("/group/:value",
         [&service](Context& c) {
           // The slot first: a bad slot answers before the body is read.
           auto slot = PathInt(c, "value");
           if (!slot) return BadRequest(c, slot.error());
           GroupDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetGroupSlot_v2(static_cast<std::int32_t>(*slot), body));
         },
         WithBody(Put("Writes a group into a slot", {Path("value", "group slot, from 0", "integer")}, true),
                  "data.GroupDto"));
  v2.GET("/hw", [&service](Context& c) { Answer(c, service.GetHardware()); },
         Get("The expected and detected hardware components", {}, "data.HardwareResponse"));
  v2.GET("/last-editor", [&service](Context& c) {
           auto editor = service.LastEditor_v2();
           if (!editor) return InternalError(c, editor.error());
           Reply(c, LastEditorResponse{*editor});
         },
         Get("The editor that changed the device last", {}, "data.LastEditorResponse"));
  v2.PUT("/last-editor",
         [&service](Context& c) {
           IntegerDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetLastEditor_v2(body.Value));
         },
         WithBody(Put("Records the last editor: 1 TALMORA, anything else SERPIO", {}), "data.IntegerDto"));
  v2.GET("/led",
         [&service](Context& c) {
           auto on = service.GetLed_v2();
           if (!on) return InternalError(c, on.error());
           Reply(c, BooleanResponse{*on});
         },
         Get("Whether the status LED is on", {}, "data.BooleanResponse"));
  v2.PUT("/led",
         [&service](Context& c) {
           BooleanDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetLed_v2(body.Value));
         },
         WithBody(Put("Switches the status LED", {}), "data.BooleanDto"));
  v2.GET("/protection", [&service](Context& c) { Answer(c, service.GetProtection_v2()); },
         Get("Every channel's protection", {}, "data.ProtectionResponseList"));
  v2.PUT("/reset", [&service](Context& c) { Answer(c, service.Reset()); }, Put("Resets the amplifier", {}));
  v2.GET("/standby",
         [&service](Context& c) {
           auto standby = service.GetStandby_v2();
           if (!standby) return InternalError(c, standby.error());
           Reply(c, BooleanResponse{*standby});
         },
         Get("Whether the amplifier is in standby", {}, "data.BooleanResponse"));
  v2.PUT("/standby",
         [&service](Context& c) {
           BooleanDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetStandby(body.Value ? "0" : "1"));
         },
         WithBody(Put("Puts the amplifier in standby (true) or powers it on (false)", {}), "data.BooleanDto"));
  v2.GET("/status", [&service](Context& c) { Answer(c, service.GetStatus_v2()); },
         Get("Every channel's protection and temperature", {}, "data.StatusResponseList"));
  v2.GET("/temperature", [&service](Context& c) { Answer(c, service.GetTemperature_v2()); },
         Get("Every channel's temperature", {}, "data.TemperatureResponseList"));
  v2.GET("/temperature/threshold",
         [&service](Context& c) {
           auto threshold = service.GetTemperatureThreshold_v2();
           if (!threshold) return InternalError(c, threshold.error());
           Reply(c, IntegerResponse{*threshold});
         },
         Get("The temperature threshold", {}, "data.IntegerResponse"));
  v2.PUT("/temperature/threshold",
         [&service](Context& c) {
           IntegerDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetTemperatureThreshold(body.Value));
         },
         WithBody(Put("Sets the temperature threshold", {}), "data.IntegerDto"));
  v2.GET("/impedance", [&service](Context& c) { Answer(c, service.GetImpedances()); },
         Get("The latest measured impedances", {}, "data.ImpedanceList"));
  v2.POST("/impedance",
          [&service](Context& c) {
            ImpedanceConfig body;
            if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
            Answer(c, service.CalibrateImpedance(body));
          },
          WithBody(Get("Calibrates the impedance references; answers when the measurement is done", {},
                       "data.ImpedanceConfig"),
                   "data.ImpedanceConfig"));
  v2.GET("/impedance/config", [&service](Context& c) { Answer(c, service.GetImpedanceConfig()); },
         Get("The impedance monitor's configuration", {}, "data.ImpedanceConfig"));
  v2.PUT("/impedance/config",
         [&service](Context& c) {
           ImpedanceConfig body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetImpedanceConfig(body));
         },
         WithBody(Put("Replaces the impedance monitor's configuration", {}), "data.ImpedanceConfig"));

  // ---- The channels' status, relayed to browsers ----
  status_ = std::make_unique<WebsocketGateway>(32, [](const std::string&) { return basekit::Result<void>(); },
                                               router.Log());
  status_->Run();
  service_.RelayStatus(*status_);
  root.GET("/ws/temperature", status_->Route(),
           Operation{.summary = "The channels' protection and temperature (websocket)",
                     .description = "Each message is one status: {\"Status\":[{\"Channel\":\"CHL001\","
                                    "\"Protection\":false,\"Temperature\":35}, ...]}."});
  return {};
}

}  // namespace serpiogate::micro
