#include "areas/dsp/dsp_controller.h"

#include <nlohmann/json.hpp>

#include <string>

#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "jsontext/reader.h"
#include "ws/hub.h"

namespace serpiogate::dsp {
namespace {

using namespace route_calls;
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
  const CallsOf of(service);
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));
  const auto section = PathText("section"), channel = PathText("channel"), block = PathText("block"),
             parameter = PathText("parameter");
  const auto source = PathText("source"), dest = PathText("dest");
  const auto in_section = QueryText("section"), in_channel = QueryText("channel"), in_block = QueryText("block");
  const ParamDoc table = Path("table", "meter table: INPUT, OUTPUT or LIMITER");
  const std::vector<ParamDoc> copy = {kSection, Path("source", "channel to copy from"),
                                      Path("dest", "channel to copy to")};

  Register(root, {
      {"GET", "/:section/:channel", of(&DspService::GetSectionChannel, section, channel),
       Get("One channel of a section", {kSection, kChannel}, "data.GenericResponse")},
      {"GET", "/:section/:channel/:block/:parameter", of(&DspService::GetValue, section, channel, block, parameter),
       Get("A block parameter's value", {kSection, kChannel, kBlock, kParameter}, "data.GenericResponse")},
      {"PUT", "/:section/:channel/:block/:parameter/:value",
       of(&DspService::SetValue, section, channel, block, parameter, PathFloat32("value")),
       Put("Sets a block parameter", {kSection, kChannel, kBlock, kParameter, Path("value", "the new value", "number")},
           true)},
      {"PUT", "/:section/:channel/:block/:parameter/delta/:delta",
       of(&DspService::SetValueDelta, section, channel, block, parameter, PathFloat32("delta")),
       Put("Changes a block parameter by a signed step",
           {kSection, kChannel, kBlock, kParameter, Path("delta", "the step to add", "number")}, true)},
      {"PUT", "/autosend/set-interval/:milliseconds", of(&DspService::SetAutosendInterval, PathAtoi("milliseconds")),
       Put("Sets the interval of the meter readings", {Path("milliseconds", "interval in milliseconds", "integer")},
           true)},
      {"PUT", "/autosend/start/:channel/:table", of(&DspService::StartAutosend, channel, PathText("table")),
       Put("Starts the readings of a channel's meter", {kChannel, table})},
      {"PUT", "/autosend/stop/:channel/:table", of(&DspService::StopAutosend, channel, PathText("table")),
       Put("Stops the readings of a channel's meter", {kChannel, table})},
      {"GET", "/filter/type/:section/:channel/:block", of(&DspService::GetFilterType, section, channel, block),
       Get("A filter block's type", {kSection, kChannel, kBlock}, "data.GenericResponse")},
      {"PUT", "/filter/type/:section/:channel/:block/:type",
       of(&DspService::SetFilterType, section, channel, block, PathText("type")),
       Put("Sets a filter block's type",
           {kSection, kChannel, kBlock, Path("type", "filter type, such as PARAMETRIC_FILTER")})},
      {"GET", "/scheme", of(&DspService::GetScheme), Get("The DSP scheme", {}, "data.GenericResponse")},
      {"GET", "/scheme-valorized", of(&DspService::GetValorizedDspScheme),
       Get("The DSP scheme with its present values", {}, "data.GenericResponse")},
      {"GET", "/channels", of(&DspService::GetNumberOfChannels), Get("The number of channels", {}, "data.GenericResponse")},
      {"GET", "/bypass/:section/:channel/:block", of(&DspService::GetBlockBypassStatus, section, channel, block),
       Get("Whether a block is bypassed", {kSection, kChannel, kBlock}, "data.GenericResponse")},
      {"PUT", "/bypass/:section/:channel/:block", of(&DspService::BypassBlock, section, channel, block),
       Put("Bypasses a block", {kSection, kChannel, kBlock})},
      {"DELETE", "/bypass/:section/:channel/:block", of(&DspService::RemoveBypassOnBlock, section, channel, block),
       Put("Removes a block's bypass", {kSection, kChannel, kBlock})},
      {"PUT", "/copy-channel-filters/:section/:source/:dest", of(&DspService::CopyChannelsFilters, section, source, dest),
       Put("Copies a section's filters from one channel to another", copy)},
      {"PUT", "/reset/:section/:channel", of(&DspService::ResetChannel, section, channel),
       Put("Resets every block of a section channel", {kSection, kChannel})},
      {"PUT", "/reset/:section/:channel/:block", of(&DspService::ResetBlock, section, channel, block),
       Put("Resets a block", {kSection, kChannel, kBlock})},

      // ---- Output configuration, first form ----
      {"GET", "/output-configuration", of.As<OutConf>(&DspService::GetOutputConfiguration),
       Get("The output configuration of every channel", {}, "data.OutConf")},
      {"PUT", "/output-configuration/apply", of(&DspService::ApplyOutputConfiguration),
       Put("Applies the output configuration of every channel", {})},
      {"PUT", "/output-configuration/apply/:channel", of(&DspService::ApplyOutputConfigurationOnChannel, channel),
       Put("Applies one channel's output configuration", {kChannel})},
      {"PUT", "/output-configuration/onchannel",
       Calls([&service](const OutputConfigurationLegacyDto& body) { return service.SetOutConfOnChannel(ToEntry(body)); },
             Body<OutputConfigurationLegacyDto>()),
       WithBody(Put("Stores one channel's output configuration", {}), "data.OutputConfigurationLegacyDto")},
  });

  // ---- Second form ----
  const auto reset = [&service](const std::string& section, const std::string& channel, const std::string& block) {
    if (!block.empty()) return service.ResetBlock(section, channel, block);
    return service.ResetChannel(section, channel);
  };
  const auto apply = [&service](std::int32_t index) {
    if (index < 0) return service.ApplyOutputConfiguration();
    return service.ApplyOutputConfigurationOnChannel(std::to_string(std::int64_t{index} + 1));
  };
  Register(v2, {
      // The scheme as a document (a generic JSON value, its keys in order), not as the daemon's text.
      {"GET", "",
       [&service](Context& c) {
         auto scheme = service.GetValorizedDspScheme();
         if (!scheme) return InternalError(c, scheme.error());
         auto document = jsontext::Parse(scheme->Result);
         if (!document) return InternalError(c, document.error());
         ReplyValue(c, *document);
       },
       Get("The DSP's sections with their present values", {}, "data.DspScheme")},
      {"DELETE", "", Calls(reset, in_section, in_channel, in_block),
       Put("Resets a block, or every block of the channel without a block", QueryBlock())},
      {"GET", "/bypass", of.As<BooleanResponse>(&DspService::GetBypassStatus_v2, in_section, in_channel, in_block),
       Get("Whether a block is bypassed", QueryBlock(), "data.BooleanResponse")},
      {"PUT", "/bypass",
       of(&DspService::SetBypassStatus_v2, in_section, in_channel, in_block, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Bypasses a block (true) or removes its bypass (false)", QueryBlock()), "data.BooleanDto")},
      {"PUT", "/bypass-toggle", of(&DspService::BypassToggle_v2, in_section, in_channel, in_block),
       Put("Inverts a block's bypass", QueryBlock())},
      {"PUT", "/copy/:section/:source/:dest", of(&DspService::CopyChannelsFilters, section, source, dest),
       Put("Copies a section's filters from one channel to another", copy)},
      {"GET", "/output-configuration", of(&DspService::GetOutputConfiguration_v2),
       Get("The output configuration of every channel", {}, "data.OutputConfigurationResponseList")},
      {"PUT", "/output-configuration",
       of(&DspService::PutOutputConfigurationOnChannel_v2, Body<OutputConfigurationDto>()),
       WithBody(Put("Stores one channel's output configuration", {}), "data.OutputConfigurationDto")},
      {"PUT", "/output-configuration/apply", Calls(apply, BodyMember(&IntegerDto::Value)),
       WithBody(Put("Applies the output configuration of one channel (Value from 0) or of all (negative)", {}),
                "data.IntegerDto")},
  });

  // ---- Websockets ----
  basekit::Logger& log = router.Log();
  autosends_ = StartRelayHub(256, log);
  service_.RelayAutosends(*autosends_);
  root.GET("/ws/autosend", autosends_->Route(),
           Websocket("Live meter readings", "Each message is one reading of one table's channel.",
                     R"({"Table":"output","Channel":"CHL001","Value":-12.5})"));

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
           Websocket("Parameter writes", "Each message the browser sends sets one value, as the example shows; nothing is sent back.",
                     R"({"Section":"INPUT","Channel":"CHL001","Block":"GAIN","Parameter":"gain","Value":-6})"));
  return {};
}

}  // namespace serpiogate::dsp
