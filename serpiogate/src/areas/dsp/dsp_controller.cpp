#include "areas/dsp/dsp_controller.h"

#include <nlohmann/json.hpp>

#include <string>

#include "areas/route_docs.h"
#include "basekit/text.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/numbers.h"
#include "frame/values.h"
#include "http/router.h"
#include "jsontext/reader.h"
#include "ws/hub.h"

namespace serpiogate::dsp {
namespace {

using namespace route_docs;

const ParamDoc kSection = Path("section", "DSP section, such as INPUT or OUTPUT");
const ParamDoc kChannel = Path("channel", "channel key, such as CHL001");
const ParamDoc kBlock = Path("block", "block of the section, such as VOLUME01");
const ParamDoc kParameter = Path("parameter", "parameter of the block, such as GAIN");

std::vector<ParamDoc> QueryBlock() {
  return {Query("section", "DSP section, such as INPUT or OUTPUT"), Query("channel", "channel key, such as CHL001"),
          Query("block", "block of the section, such as VOLUME01")};
}

void DefineRecords(Router& router) {
  router.Define("data.GenericResponse",
                R"({"type":"object","properties":{"Type":{"type":"string"},"Result":{"type":"string"}}})");
  router.Define("data.BooleanDto", kBooleanSchema);
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.IntegerDto", kIntegerSchema);
  router.Define("data.DspScheme",
                R"({"type":"object","description":"the DSP's sections by name, with their present values"})");
  router.Define("data.OutConfMessage", R"({"type":"object","properties":{
    "Channel":{"type":"string"},"Preset":{"type":"string"},"Qty":{"type":"string"},"Match":{"type":"string"},
    "Matchqty":{"type":"string"},"Matchguid":{"type":"string"},"Guid":{"type":"string"},
    "Balancing":{"type":"string"},"SpeakerImpedance":{"type":"string"},"State":{"type":"integer"},
    "Multi":{"type":"boolean"},"Disabled":{"type":"boolean"}}})");
  router.Define("data.OutConf",
                R"({"type":"object","properties":{"conf":{"type":"array","items":{"$ref":"#/definitions/data.OutConfMessage"}}}})");
  router.Define("data.OutputConfigurationLegacyDto", R"({"type":"object","properties":{
    "Channel":{"type":"string"},"Preset":{"type":"string"},"Qty":{"type":"string"},"Match":{"type":"string"},
    "Matchqty":{"type":"string"},"Matchguid":{"type":"string"},"Guid":{"type":"string"},
    "Balancing":{"type":"string"},"SpeakerImpedance":{"type":"string"},"State":{"type":"integer"}}})");
  router.Define("data.OutputConfigurationDto", R"({"type":"object","properties":{
    "Index":{"type":"integer"},"Channel":{"type":"string"},"Preset":{"type":"string"},"Qty":{"type":"integer"},
    "Match":{"type":"string"},"MatchQty":{"type":"integer"},"MatchGuid":{"type":"integer"},"Guid":{"type":"integer"},
    "Balancing":{"type":"boolean"},"SpeakerImpedance":{"type":"integer"},"State":{"type":"integer"}}})");
  router.Define("data.OutputConfigurationResponse", R"({"type":"object","properties":{
    "Index":{"type":"integer"},"Channel":{"type":"string"},"Preset":{"type":"string"},"Qty":{"type":"integer"},
    "Match":{"type":"string"},"MatchQty":{"type":"integer"},"MatchGuid":{"type":"integer"},"Guid":{"type":"integer"},
    "Balancing":{"type":"boolean"},"SpeakerImpedance":{"type":"integer"},"Multi":{"type":"boolean"},
    "Disabled":{"type":"boolean"},"State":{"type":"integer"}}})");
  router.Define("data.OutputConfigurationResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.OutputConfigurationResponse"}})");
}

}  // namespace

DspController::DspController() = default;

DspController::~DspController() {
  if (commands_) commands_->Stop();
}

basekit::Result<void> DspController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineRecords(router);
  DspService& service = service_;
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));

  root.GET("/:section/:channel",
           [&service](Context& c) { Answer(c, service.GetSectionChannel(c.Param("section"), c.Param("channel"))); },
           Get("One channel of a section", {kSection, kChannel}, "data.GenericResponse"));
  root.GET("/:section/:channel/:block/:parameter",
           [&service](Context& c) {
             Answer(c, service.GetValue(c.Param("section"), c.Param("channel"), c.Param("block"), c.Param("parameter")));
           },
           Get("A block parameter's value", {kSection, kChannel, kBlock, kParameter}, "data.GenericResponse"));
  root.PUT("/:section/:channel/:block/:parameter/:value",
           [&service](Context& c) {
             auto value = ParseFloat32(c.Param("value"));
             if (!value) return BadRequest(c, value.error());
             Answer(c, service.SetValue(c.Param("section"), c.Param("channel"), c.Param("block"), c.Param("parameter"),
                                        *value));
           },
           Put("Sets a block parameter",
               {kSection, kChannel, kBlock, kParameter, Path("value", "the new value", "number")}, true));
  root.PUT("/:section/:channel/:block/:parameter/delta/:delta",
           [&service](Context& c) {
             auto delta = ParseFloat32(c.Param("delta"));
             if (!delta) return BadRequest(c, delta.error());
             Answer(c, service.SetValueDelta(c.Param("section"), c.Param("channel"), c.Param("block"),
                                             c.Param("parameter"), *delta));
           },
           Put("Changes a block parameter by a signed step",
               {kSection, kChannel, kBlock, kParameter, Path("delta", "the step to add", "number")}, true));
  root.PUT("/autosend/set-interval/:milliseconds",
           [&service](Context& c) {
             auto milliseconds = basekit::ParseInt(c.Param("milliseconds"));
             if (!milliseconds) return BadRequest(c, milliseconds.error());
             Answer(c, service.SetAutosendInterval(static_cast<std::int32_t>(*milliseconds)));
           },
           Put("Sets the interval of the meter readings",
               {Path("milliseconds", "interval in milliseconds", "integer")}, true));
  const ParamDoc table = Path("table", "meter table: INPUT, OUTPUT or LIMITER");
  root.PUT("/autosend/start/:channel/:table",
           [&service](Context& c) { Answer(c, service.StartAutosend(c.Param("channel"), c.Param("table"))); },
           Put("Starts the readings of a channel's meter", {kChannel, table}));
  root.PUT("/autosend/stop/:channel/:table",
           [&service](Context& c) { Answer(c, service.StopAutosend(c.Param("channel"), c.Param("table"))); },
           Put("Stops the readings of a channel's meter", {kChannel, table}));
  root.GET("/filter/type/:section/:channel/:block",
           [&service](Context& c) {
             Answer(c, service.GetFilterType(c.Param("section"), c.Param("channel"), c.Param("block")));
           },
           Get("A filter block's type", {kSection, kChannel, kBlock}, "data.GenericResponse"));
  root.PUT("/filter/type/:section/:channel/:block/:type",
           [&service](Context& c) {
             Answer(c, service.SetFilterType(c.Param("section"), c.Param("channel"), c.Param("block"), c.Param("type")));
           },
           Put("Sets a filter block's type",
               {kSection, kChannel, kBlock, Path("type", "filter type, such as PARAMETRIC_FILTER")}));
  root.GET("/scheme", [&service](Context& c) { Answer(c, service.GetScheme()); },
           Get("The DSP scheme", {}, "data.GenericResponse"));
  root.GET("/scheme-valorized", [&service](Context& c) { Answer(c, service.GetValorizedDspScheme()); },
           Get("The DSP scheme with its present values", {}, "data.GenericResponse"));
  root.GET("/channels", [&service](Context& c) { Answer(c, service.GetNumberOfChannels()); },
           Get("The number of channels", {}, "data.GenericResponse"));
  root.GET("/bypass/:section/:channel/:block",
           [&service](Context& c) {
             Answer(c, service.GetBlockBypassStatus(c.Param("section"), c.Param("channel"), c.Param("block")));
           },
           Get("Whether a block is bypassed", {kSection, kChannel, kBlock}, "data.GenericResponse"));
  root.PUT("/bypass/:section/:channel/:block",
           [&service](Context& c) {
             Answer(c, service.BypassBlock(c.Param("section"), c.Param("channel"), c.Param("block")));
           },
           Put("Bypasses a block", {kSection, kChannel, kBlock}));
  root.DELETE("/bypass/:section/:channel/:block",
              [&service](Context& c) {
                Answer(c, service.RemoveBypassOnBlock(c.Param("section"), c.Param("channel"), c.Param("block")));
              },
              Put("Removes a block's bypass", {kSection, kChannel, kBlock}));
  const std::vector<ParamDoc> copy = {kSection, Path("source", "channel to copy from"),
                                      Path("dest", "channel to copy to")};
  root.PUT("/copy-channel-filters/:section/:source/:dest",
           [&service](Context& c) {
             Answer(c, service.CopyChannelsFilters(c.Param("section"), c.Param("source"), c.Param("dest")));
           },
           Put("Copies a section's filters from one channel to another", copy));
  root.PUT("/reset/:section/:channel",
           [&service](Context& c) { Answer(c, service.ResetChannel(c.Param("section"), c.Param("channel"))); },
           Put("Resets every block of a section channel", {kSection, kChannel}));
  root.PUT("/reset/:section/:channel/:block",
           [&service](Context& c) {
             Answer(c, service.ResetBlock(c.Param("section"), c.Param("channel"), c.Param("block")));
           },
           Put("Resets a block", {kSection, kChannel, kBlock}));

  // ---- Output configuration, first form ----
  root.GET("/output-configuration",
           [&service](Context& c) {
             auto entries = service.GetOutputConfiguration();
             if (!entries) return InternalError(c, entries.error());
             Reply(c, OutConf{std::move(*entries)});
           },
           Get("The output configuration of every channel", {}, "data.OutConf"));
  root.PUT("/output-configuration/apply", [&service](Context& c) { Answer(c, service.ApplyOutputConfiguration()); },
           Put("Applies the output configuration of every channel", {}));
  root.PUT("/output-configuration/apply/:channel",
           [&service](Context& c) { Answer(c, service.ApplyOutputConfigurationOnChannel(c.Param("channel"))); },
           Put("Applies one channel's output configuration", {kChannel}));
  root.PUT("/output-configuration/onchannel",
           [&service](Context& c) {
             OutputConfigurationLegacyDto body;
             if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
             Answer(c, service.SetOutConfOnChannel(ToEntry(body)));
           },
           WithBody(Put("Stores one channel's output configuration", {}), "data.OutputConfigurationLegacyDto"));

  // ---- Second form ----
  v2.GET("",
         [&service](Context& c) {
           auto scheme = service.GetValorizedDspScheme();
           if (!scheme) return InternalError(c, scheme.error());
           auto document = jsontext::Parse(scheme->Result);
           if (!document) return InternalError(c, document.error());
           ReplyValue(c, *document);
         },
         Get("The DSP's sections with their present values", {}, "data.DspScheme"));
  v2.DELETE("",
            [&service](Context& c) {
              const std::string block = c.Query("block");
              if (!block.empty()) return Answer(c, service.ResetBlock(c.Query("section"), c.Query("channel"), block));
              Answer(c, service.ResetChannel(c.Query("section"), c.Query("channel")));
            },
            Put("Resets a block, or every block of the channel without a block", QueryBlock()));
  v2.GET("/bypass",
         [&service](Context& c) {
           auto bypassed = service.GetBypassStatus_v2(c.Query("section"), c.Query("channel"), c.Query("block"));
           if (!bypassed) return InternalError(c, bypassed.error());
           Reply(c, BooleanResponse{*bypassed});
         },
         Get("Whether a block is bypassed", QueryBlock(), "data.BooleanResponse"));
  v2.PUT("/bypass",
         [&service](Context& c) {
           BooleanDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.SetBypassStatus_v2(c.Query("section"), c.Query("channel"), c.Query("block"), body.Value));
         },
         WithBody(Put("Bypasses a block (true) or removes its bypass (false)", QueryBlock()), "data.BooleanDto"));
  v2.PUT("/bypass-toggle",
         [&service](Context& c) {
           Answer(c, service.BypassToggle_v2(c.Query("section"), c.Query("channel"), c.Query("block")));
         },
         Put("Inverts a block's bypass", QueryBlock()));
  v2.PUT("/copy/:section/:source/:dest",
         [&service](Context& c) {
           Answer(c, service.CopyChannelsFilters(c.Param("section"), c.Param("source"), c.Param("dest")));
         },
         Put("Copies a section's filters from one channel to another", copy));
  v2.GET("/output-configuration",
         [&service](Context& c) {
           auto entries = service.GetOutputConfiguration_v2();
           if (!entries) return InternalError(c, entries.error());
           Reply(c, *entries);
         },
         Get("The output configuration of every channel", {}, "data.OutputConfigurationResponseList"));
  v2.PUT("/output-configuration",
         [&service](Context& c) {
           OutputConfigurationDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           Answer(c, service.PutOutputConfigurationOnChannel_v2(body));
         },
         WithBody(Put("Stores one channel's output configuration", {}), "data.OutputConfigurationDto"));
  v2.PUT("/output-configuration/apply",
         [&service](Context& c) {
           IntegerDto body;
           if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
           if (body.Value < 0) return Answer(c, service.ApplyOutputConfiguration());
           Answer(c, service.ApplyOutputConfigurationOnChannel(std::to_string(std::int64_t{body.Value} + 1)));
         },
         WithBody(Put("Applies the output configuration of one channel (Value from 0) or of all (negative)", {}),
                  "data.IntegerDto"));

  // ---- Websockets ----
  basekit::Logger& log = router.Log();
  autosends_ = std::make_unique<WebsocketGateway>(256, [](const std::string&) { return basekit::Result<void>(); }, log);
  autosends_->Run();
  service_.RelayAutosends(*autosends_);
  root.GET("/ws/autosend", autosends_->Route(),
           Operation{.summary = "Live meter readings (websocket)",
                     .description = "Each message is one reading: {\"Table\":\"OUTPUT\",\"Channel\":\"CHL001\",\"Value\":-12.5}."});

  commands_ = std::make_unique<WebsocketGateway>(
      256,
      [&service](const std::string& message) -> basekit::Result<void> {
        DspSetRequest command;
        if (auto decoded = jsontext::Unmarshal(message, command); !decoded) return decoded;
        return service.SetValue(command.Section, command.Channel, command.Block, command.Parameter, command.Value);
      },
      log);
  commands_->Run();
  root.GET("/ws/commands", commands_->Route(),
           Operation{.summary = "Parameter writes (websocket)",
                     .description = "Each message sets one value: {\"Section\":\"INPUT\",\"Channel\":\"CHL001\","
                                    "\"Block\":\"GAIN\",\"Parameter\":\"gain\",\"Value\":-6}; nothing is sent back."});
  return {};
}

}  // namespace serpiogate::dsp
