#include "areas/factory_presets/factory_preset_controller.h"

#include <nlohmann/json.hpp>

#include <string>

#include "basekit/format.h"
#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/marshal_proto.h"
#include "frame/numbers.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace serpiogate::factory_presets {
namespace {

using route_docs::Answer;
using route_docs::kBad;
using route_docs::kEmpty;
using route_docs::kFailed;
const ParamDoc kPathGuid{.name = "guid", .in = "path", .type = "integer", .description = "the preset's GUID"};
const ParamDoc kQueryGuid{.name = "guid", .in = "query", .type = "integer", .description = "the preset's GUID",
                          .required = true};

// A GUID from the path or the query: a decimal integer with an optional sign; "" is not one.
basekit::Result<std::int64_t> ParseGuid(const std::string& text) { return ParseInt(text, 64); }

template <class Message>
void ReplyProto(Context& c, const basekit::Result<Message>& reply) {
  if (!reply) return InternalError(c, reply.error());
  auto value = MarshalProto(*reply);
  if (!value) return InternalError(c, value.error());
  ReplyValue(c, *value);
}

// The first form hands the daemon's reply on as it comes, each empty key left out.
void ReplyGeneric(Context& c, const basekit::Result<hal::GenericResponse>& reply) {
  if (!reply) return InternalError(c, reply.error());
  Reply(c, GenericResponse{.Type = reply->type(), .Result = reply->result()});
}

void ReplyNumber(Context& c, const basekit::Result<hal::GenericResponse>& reply) {
  if (!reply) return InternalError(c, reply.error());
  auto number = ResultNumber(*reply);
  if (!number) return InternalError(c, number.error());
  Reply(c, IntegerResponse{.Value = *number});
}

}  // namespace

basekit::Result<void> FactoryPresetController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineFactoryPresetRecords(router);
  const auto path = [key](const char* format) { return basekit::Format(format, key); };

  // ---- First form: values in the path, the daemon's replies as they come ----

  router.PUT(
      path("/data/%s/delete/:guid"),
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        Answer(c, service_.DeleteFactoryPreset(*guid));
      },
      Operation{.summary = "Delete a factory preset",
                .params = {kPathGuid},
                .responses = {kEmpty, kBad, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.GET(
      path("/data/%s/families"), [this](Context& c) { ReplyProto(c, service_.GetFactoryPresetFamilies()); },
      Operation{.summary = "The family tree of the factory presets",
                .responses = {{200, "OK", "serverProtoFiles.FactoryPresetFamilies"}, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.GET(
      path("/data/%s/list"), [this](Context& c) { ReplyProto(c, service_.GetFactoryPresetList()); },
      Operation{.summary = "The files of the factory presets",
                .responses = {{200, "OK", "serverProtoFiles.FactoryPresetList"}, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.PUT(
      path("/data/%s/save/:channel/:path"),
      [this](Context& c) {
        const std::string channel = c.Param("channel");
        if (auto key = CheckChannelKey(channel); !key) return BadRequest(c, key.error());
        const std::string file = c.Param("path");
        if (auto plain = CheckPresetFileName(file); !plain) return BadRequest(c, plain.error());
        Answer(c, service_.SaveFactoryPreset(channel, file));
      },
      Operation{.summary = "Save a channel's preset to a file",
                .params = {{.name = "channel", .in = "path", .type = "string", .description = "a channel key: CHL001 and so on"},
                           {.name = "path", .in = "path", .type = "string",
                            .description = "a plain file name: no \"/\", no \"..\", no control character, not "
                                           "beginning with \"-\" or \".\""}},
                .responses = {kEmpty, kBad, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.GET(
      path("/data/%s/calculate-impedance/:guid"),
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        ReplyGeneric(c, service_.CalculateImpedance(*guid));
      },
      Operation{.summary = "The impedance of a factory preset",
                .params = {kPathGuid},
                .responses = {{200, "OK", "serverProtoFiles.GenericResponse"}, kBad, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.GET(
      path("/data/%s/calculate-max-qty/:guid"),
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        ReplyGeneric(c, service_.CalculateMaxQuantity(*guid));
      },
      Operation{.summary = "The maximum quantity of loudspeakers of a factory preset on one channel",
                .params = {kPathGuid},
                .responses = {{200, "OK", "serverProtoFiles.GenericResponse"}, kBad, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.GET(
      path("/data/%s/export-from-channel/:channel"),
      [this](Context& c) { ReplyGeneric(c, service_.ExportFactoryPresetFromChannel(c.Param("channel"))); },
      Operation{.summary = "A channel's configuration as a factory preset",
                .responses = {{200, "OK", "serverProtoFiles.GenericResponse"}, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.GET(
      path("/data/%s/list-metadata"), [this](Context& c) { ReplyProto(c, service_.ListMetadata()); },
      Operation{.summary = "The headers and attributes of the factory presets",
                .responses = {{200, "OK", "serverProtoFiles.PresetMetadataList"}, kFailed},
                .produces = {"application/json"},
                .tag = std::string(key)});

  router.PUT(
      path("/data/%s/write/:guid"),
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        auto content = c.Body();
        if (!content) return BadRequest(c, content.error());
        Answer(c, service_.WritePreset(*guid, *content));
      },
      Operation{.summary = "Write a factory preset from the raw request body",
                .params = {kPathGuid,
                           {.name = "content", .in = "body", .schema = "data.FactoryPresetContent",
                            .description = "the preset, sent as it is", .required = true}},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"*/*"},
                .produces = {"application/json"},
                .tag = std::string(key)});
  router.Define("data.FactoryPresetContent", R"({"type":"string"})");

  // ---- Second form: JSON bodies and typed replies ----

  auto v2 = router.Group(path("/v2/%s"));

  v2.GET(
      "",
      [this](Context& c) {
        auto presets = service_.GetFactoryPresets_v2();
        if (!presets) return InternalError(c, presets.error());
        Reply(c, *presets);
      },
      Operation{.summary = "The factory presets with their maximum quantity, and the family tree",
                .responses = {{200, "OK", "data.FactoryPresetsResponse"}, kFailed},
                .produces = {"application/json"}});

  v2.DELETE(
      "",
      [this](Context& c) {
        auto guid = ParseGuid(c.Query("guid"));
        if (!guid) return BadRequest(c, guid.error());
        Answer(c, service_.DeleteFactoryPreset(*guid));
      },
      Operation{.summary = "Delete a factory preset",
                .params = {kQueryGuid},
                .responses = {kEmpty, kBad, kFailed},
                .produces = {"application/json"}});

  v2.PUT(
      "",
      [this](Context& c) {
        auto guid = ParseGuid(c.Query("guid"));
        if (!guid) return BadRequest(c, guid.error());
        StringDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        Answer(c, service_.WritePreset(*guid, body.Value));
      },
      Operation{.summary = "Write a factory preset",
                .params = {kQueryGuid,
                           {.name = "body", .in = "body", .schema = "data.StringDto", .description = "Value: the preset",
                            .required = true}},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  v2.GET(
      "/export",
      [this](Context& c) { ReplyProto(c, service_.ExportFactoryPresetFromChannel(c.Query("channel"))); },
      Operation{.summary = "A channel's configuration as a factory preset",
                .params = {{.name = "channel", .in = "query", .type = "string", .description = "CHL001 and so on"}},
                .responses = {{200, "OK", "serverProtoFiles.GenericResponse"}, kFailed},
                .produces = {"application/json"}});

  v2.GET(
      "/impedance",
      [this](Context& c) {
        auto guid = ParseGuid(c.Query("guid"));
        if (!guid) return BadRequest(c, guid.error());
        ReplyNumber(c, service_.CalculateImpedance(*guid));
      },
      Operation{.summary = "The impedance of a factory preset",
                .params = {kQueryGuid},
                .responses = {{200, "OK", "data.IntegerResponse"}, kBad, kFailed},
                .produces = {"application/json"}});

  v2.GET(
      "/quantity",
      [this](Context& c) {
        auto guid = ParseGuid(c.Query("guid"));
        if (!guid) return BadRequest(c, guid.error());
        ReplyNumber(c, service_.CalculateMaxQuantity(*guid));
      },
      Operation{.summary = "The maximum quantity of loudspeakers of a factory preset on one channel",
                .params = {kQueryGuid},
                .responses = {{200, "OK", "data.IntegerResponse"}, kBad, kFailed},
                .produces = {"application/json"}});
  return {};
}

}  // namespace serpiogate::factory_presets
