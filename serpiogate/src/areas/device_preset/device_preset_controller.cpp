#include "areas/device_preset/device_preset_controller.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

#include "basekit/format.h"
#include "basekit/text.h"
#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/marshal_proto.h"
#include "frame/numbers.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "jsontext/writer.h"

namespace serpiogate::device_preset {
namespace {

using route_docs::kBad;
using route_docs::kEmpty;
using route_docs::kFailed;
const ParamDoc kPathGuid{.name = "guid", .in = "path", .type = "integer", .description = "the preset's GUID"};
const ParamDoc kQueryGuid{.name = "guid", .in = "query", .type = "integer",
                          .description = "the preset's GUID; 0 when absent"};

ParamDoc Body(std::string schema) {
  return {.name = "body", .in = "body", .schema = std::move(schema), .required = true};
}

// The Guid record bound from a path or query text: a 32-bit decimal number. A query parameter
// that is absent or empty binds 0.
basekit::Result<std::int32_t> BindGuid(const std::string& text, bool query) {
  if (query && text.empty()) return 0;
  auto number = ParseInt(text, 32);
  if (!number) return std::unexpected(number.error());
  return static_cast<std::int32_t>(*number);
}

// A GUID text that a handler parses itself: any decimal integer with an optional sign; one beyond
// the contract's 32 bits is refused rather than sent as another preset's GUID.
basekit::Result<std::int32_t> ParseGuid(const std::string& text) {
  auto number = basekit::ParseInt(text);
  if (!number) return std::unexpected(number.error());
  if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max()) {
    return basekit::Fail(basekit::Format("strconv.Atoi: parsing %q: value out of range", text));
  }
  return static_cast<std::int32_t>(*number);
}

// ---- The first form's contract replies, each field left out when it holds its empty value ----

void WritePlain(Context& c, const contract::JSON& reply) {
  jsontext::Writer out;
  out.BeginObject();
  if (!reply.content().empty()) out.Field("Content", reply.content());
  out.EndObject();
  WriteJson(c, 200, *out.Finish());
}

void WritePlain(Context& c, const contract::Boolean& reply) {
  WriteJson(c, 200, reply.content() ? R"({"Content":true})" : "{}");
}

void WritePlain(Context& c, const contract::AvailableSections& reply) {
  jsontext::Writer out;
  out.BeginObject();
  if (reply.audiosections_size() > 0) {
    out.Field("AudioSections", std::vector<std::string>(reply.audiosections().begin(), reply.audiosections().end()));
  }
  if (reply.systemsections_size() > 0) {
    out.Field("SystemSections", std::vector<std::string>(reply.systemsections().begin(), reply.systemsections().end()));
  }
  out.EndObject();
  WriteJson(c, 200, *out.Finish());
}

template <class Message>
void ReplyPlain(Context& c, const basekit::Result<Message>& reply) {
  if (!reply) return InternalError(c, reply.error());
  WritePlain(c, *reply);
}

// The second form answers an empty 200 whatever Boolean the preset service sent.
template <class Message>
void ReplyEmpty(Context& c, const basekit::Result<Message>& reply) {
  if (!reply) return InternalError(c, reply.error());
  Ok(c);
}

}  // namespace

basekit::Result<void> DevicePresetController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineDevicePresetRecords(router);

  // ---- First form ----
  auto legacy = router.Group(basekit::Format("/%s", key));

  legacy.GET(
      "/headers",
      [this](Context& c) {
        auto list = service_.GetDevicePresetHeaderList();
        if (!list) return InternalError(c, list.error());
        auto value = MarshalProto(*list);
        if (!value) return InternalError(c, value.error());
        ReplyValue(c, *value);
      },
      Operation{.summary = "The header of every stored preset, by ascending GUID",
                .responses = {{200, "OK", "devicepresetserviceproto.DevicePresetHeaderList"}, kFailed},
                .produces = {"application/json"}});

  legacy.GET(
      "/last",
      [this](Context& c) {
        auto last = service_.GetLastAppliedDevicePreset();
        if (!last) return InternalError(c, last.error());
        Reply(c, ContentText{.Content = last->content()});
      },
      Operation{.summary = "The name of the preset applied last",
                .responses = {{200, "OK", "devicepresetserviceproto.StringResponse"}, kFailed},
                .produces = {"application/json"}});

  legacy.GET(
      "/preset/:guid",
      [this](Context& c) {
        auto guid = BindGuid(c.Param("guid"), false);
        if (!guid) return BadRequest(c, guid.error());
        ReplyPlain(c, service_.GetDevicePreset(*guid));
      },
      Operation{.summary = "A stored preset",
                .params = {kPathGuid},
                .responses = {{200, "OK", "devicepresetserviceproto.JSON"}, kBad, kFailed},
                .produces = {"application/json"}});

  legacy.GET(
      "/sections/:guid",
      [this](Context& c) {
        auto guid = BindGuid(c.Param("guid"), false);
        if (!guid) return BadRequest(c, guid.error());
        ReplyPlain(c, service_.GetDevicePresetSections(*guid));
      },
      Operation{.summary = "The audio and system sections that a stored preset holds",
                .params = {kPathGuid},
                .responses = {{200, "OK", "devicepresetserviceproto.AvailableSections"}, kBad, kFailed},
                .produces = {"application/json"}});

  legacy.PUT(
      "/create",
      [this](Context& c) {
        PresetCreationLegacyDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyPlain(c, service_.CreateDevicePreset(body.Name, body.GUID, ""));
      },
      Operation{.summary = "A new preset from the device's present state, not stored",
                .description = "Waits until the preset service has read every section of the device.",
                .params = {Body("data.PresetCreationLegacyDto")},
                .responses = {{200, "OK", "devicepresetserviceproto.JSON"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  legacy.PUT(
      "/create-and-save",
      [this](Context& c) {
        PresetCreationLegacyDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyPlain(c, service_.CreateDevicePresetAndSave(body.Name, body.GUID, ""));
      },
      Operation{.summary = "A new preset from the device's present state, stored under GUID",
                .description = "Waits until the preset service has read every section of the device.",
                .params = {Body("data.PresetCreationLegacyDto")},
                .responses = {{200, "OK", "devicepresetserviceproto.JSON"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  legacy.PUT(
      "/save",
      [this](Context& c) {
        PresetSaveLegacyDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyPlain(c, service_.SaveDevicePreset(body.GUID, body.Content));
      },
      Operation{.summary = "Store a preset document under GUID",
                .params = {Body("data.PresetSaveLegacyDto")},
                .responses = {{200, "OK", "devicepresetserviceproto.Boolean"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  legacy.GET(
      "/free-guid",
      [this](Context& c) {
        auto free = service_.GetEmptyGuid();
        if (!free) return InternalError(c, free.error());
        Reply(c, ContentNumber{.Content = free->content()});
      },
      Operation{.summary = "The lowest GUID that holds no preset",
                .responses = {{200, "OK", "devicepresetserviceproto.Integer"}, kFailed},
                .produces = {"application/json"}});

  legacy.PUT(
      "/apply",
      [this](Context& c) {
        PresetRecallDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyPlain(c, service_.ApplyDevicePreset(body.GUID, body.Audio.Sections, body.System.Sections));
      },
      Operation{.summary = "Apply the listed sections of a stored preset",
                .description = "Waits until the preset service has applied them; the progress arrives as \"TaskProgress\" notifications on /system/ws/notification.",
                .params = {Body("data.PresetRecallDto")},
                .responses = {{200, "OK", "devicepresetserviceproto.Boolean"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  legacy.PUT(
      "/preset/apply-all/:guid",
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        ReplyPlain(c, service_.ApplyAllDevicePreset(*guid));
      },
      Operation{.summary = "Apply a stored preset as a whole",
                .description = "Waits until the preset service has applied it; the progress arrives as \"TaskProgress\" notifications on /system/ws/notification.",
                .params = {kPathGuid},
                .responses = {{200, "OK", "devicepresetserviceproto.Boolean"}, kBad, kFailed},
                .produces = {"application/json"},
                .long_call = true});

  legacy.PUT(
      "/preset/this/apply-all",
      [this](Context& c) {
        PresetContentLegacyDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyPlain(c, service_.ApplyAllThisDevicePreset(body.Content));
      },
      Operation{.summary = "Apply the preset document sent, as a whole, without storing it",
                .description = "Waits until the preset service has applied it; the progress arrives as \"TaskProgress\" notifications on /system/ws/notification.",
                .params = {Body("data.PresetContentLegacyDto")},
                .responses = {{200, "OK", "devicepresetserviceproto.Boolean"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  legacy.PUT(
      "/preset/delete/:guid",
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        ReplyPlain(c, service_.DeleteDevicePreset(*guid));
      },
      Operation{.summary = "Delete a stored preset",
                .params = {kPathGuid},
                .responses = {{200, "OK", "devicepresetserviceproto.Boolean"}, kBad, kFailed},
                .produces = {"application/json"}});

  legacy.PUT(
      "/preset/rename/:guid",
      [this](Context& c) {
        auto guid = ParseGuid(c.Param("guid"));
        if (!guid) return BadRequest(c, guid.error());
        PresetContentLegacyDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyPlain(c, service_.Rename(*guid, body.Content));
      },
      Operation{.summary = "Rename a stored preset",
                .params = {kPathGuid, Body("data.PresetContentLegacyDto")},
                .responses = {{200, "OK", "devicepresetserviceproto.Boolean"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  // ---- Second form ----
  auto v2 = router.Group(basekit::Format("/v2/%s", key));

  v2.GET(
      "",
      [this](Context& c) {
        auto presets = service_.GetPresets_v2();
        if (!presets) return InternalError(c, presets.error());
        Reply(c, *presets);
      },
      Operation{.summary = "The header of every stored preset, by ascending GUID",
                .responses = {{200, "OK", "data.DevicePresetHeaderListResponse"}, kFailed},
                .produces = {"application/json"}});

  v2.GET(
      "/last",
      [this](Context& c) {
        auto last = service_.GetLastAppliedDevicePreset();
        if (!last) return InternalError(c, last.error());
        Reply(c, StringResponse{.Value = last->content()});
      },
      Operation{.summary = "The name of the preset applied last",
                .responses = {{200, "OK", "data.StringResponse"}, kFailed},
                .produces = {"application/json"}});

  v2.GET(
      "/guid",
      [this](Context& c) {
        auto free = service_.GetEmptyGuid();
        if (!free) return InternalError(c, free.error());
        Reply(c, IntegerDto{.Value = free->content()});
      },
      Operation{.summary = "The lowest GUID that holds no preset",
                .responses = {{200, "OK", "data.IntegerDto"}, kFailed},
                .produces = {"application/json"}});

  v2.PUT(
      "/rename",
      [this](Context& c) {
        auto guid = BindGuid(c.Query("guid"), true);
        if (!guid) return BadRequest(c, guid.error());
        StringDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyEmpty(c, service_.Rename(*guid, body.Value));
      },
      Operation{.summary = "Rename a stored preset",
                .params = {kQueryGuid, Body("data.StringDto")},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  v2.PUT(
      "/apply-all",
      [this](Context& c) {
        PresetContentDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyEmpty(c, service_.ApplyAllThisDevicePreset(body.Json));
      },
      Operation{.summary = "Apply the preset document sent, as a whole, without storing it",
                .description = "Waits until the preset service has applied it; the progress arrives as \"TaskProgress\" notifications on /system/ws/notification.",
                .params = {Body("data.PresetContentDto")},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  v2.PUT(
      "/apply-all/:guid",
      [this](Context& c) {
        auto guid = BindGuid(c.Param("guid"), false);
        if (!guid) return BadRequest(c, guid.error());
        ReplyEmpty(c, service_.ApplyAllDevicePreset(*guid));
      },
      Operation{.summary = "Apply a stored preset as a whole",
                .description = "Waits until the preset service has applied it; the progress arrives as \"TaskProgress\" notifications on /system/ws/notification.",
                .params = {kPathGuid},
                .responses = {kEmpty, kBad, kFailed},
                .produces = {"application/json"},
                .long_call = true});

  v2.PUT(
      "/apply/:guid",
      [this](Context& c) {
        auto guid = BindGuid(c.Param("guid"), false);
        if (!guid) return BadRequest(c, guid.error());
        PresetRecallDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        // The preset is the path's; the body's GUID is not used.
        ReplyEmpty(c, service_.ApplyDevicePreset(*guid, body.Audio.Sections, body.System.Sections));
      },
      Operation{.summary = "Apply the listed sections of a stored preset",
                .description = "The body's GUID is not used. Waits until the preset service has applied them; the progress arrives as \"TaskProgress\" notifications on /system/ws/notification.",
                .params = {kPathGuid, Body("data.PresetRecallDto")},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  v2.PUT(
      "/save/:guid",
      [this](Context& c) {
        auto guid = BindGuid(c.Param("guid"), false);
        if (!guid) return BadRequest(c, guid.error());
        PresetContentDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        ReplyEmpty(c, service_.SaveDevicePreset(*guid, body.Json));
      },
      Operation{.summary = "Store a preset document under the GUID",
                .params = {kPathGuid, Body("data.PresetContentDto")},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  v2.POST(
      "/save/:guid",
      [this](Context& c) {
        auto guid = BindGuid(c.Param("guid"), false);
        if (!guid) return BadRequest(c, guid.error());
        PresetCreationDto body;
        if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
        auto document = service_.CreateDevicePresetAndSave(body.Name, *guid, body.Type.value_or(""));
        if (!document) return InternalError(c, document.error());
        Reply(c, StringResponse{.Value = document->content()});
      },
      Operation{.summary = "A new preset from the device's present state, stored under the GUID",
                .description = "Waits until the preset service has read every section of the device.",
                .params = {kPathGuid, Body("data.PresetCreationDto")},
                .responses = {{200, "OK", "data.StringResponse"}, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"},
                .long_call = true});

  v2.GET(
      "/current",
      [this](Context& c) {
        auto guid = ParseGuid(c.Query("guid"));
        if (!guid) return BadRequest(c, guid.error());
        auto document = service_.CreateDevicePreset(c.Query("name"), *guid, c.Query("type"));
        if (!document) return InternalError(c, document.error());
        Reply(c, StringResponse{.Value = document->content()});
      },
      Operation{.summary = "A new preset from the device's present state, not stored",
                .description = "Waits until the preset service has read every section of the device.",
                .params = {{.name = "name", .in = "query", .type = "string"},
                           {.name = "guid", .in = "query", .type = "integer", .required = true},
                           {.name = "type", .in = "query", .type = "string"}},
                .responses = {{200, "OK", "data.StringResponse"}, kBad, kFailed},
                .produces = {"application/json"},
                .long_call = true});

  v2.GET(
      "/preset",
      [this](Context& c) {
        auto guid = BindGuid(c.Query("guid"), true);
        if (!guid) return BadRequest(c, guid.error());
        auto preset = service_.GetDevicePreset_v2(*guid);
        if (!preset) return InternalError(c, preset.error());
        Reply(c, *preset);
      },
      Operation{.summary = "A stored preset with the sections it holds",
                .params = {kQueryGuid},
                .responses = {{200, "OK", "data.DevicePresetResponse"}, kBad, kFailed},
                .produces = {"application/json"}});

  v2.DELETE(
      "/preset",
      [this](Context& c) {
        auto guid = BindGuid(c.Query("guid"), true);
        if (!guid) return BadRequest(c, guid.error());
        ReplyEmpty(c, service_.DeleteDevicePreset(*guid));
      },
      Operation{.summary = "Delete a stored preset",
                .params = {kQueryGuid},
                .responses = {kEmpty, kBad, kFailed},
                .produces = {"application/json"}});
  return {};
}

}  // namespace serpiogate::device_preset
