#include "areas/factory_presets/records.h"

#include <algorithm>

#include "basekit/format.h"
#include "basekit/text.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "jsontext/writer.h"

namespace serpiogate::factory_presets {

void Encode(jsontext::Writer& out, const GenericResponse& record) {
  out.BeginObject();
  if (!record.Type.empty()) out.Field("Type", record.Type);
  if (!record.Result.empty()) out.Field("Result", record.Result);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPresetHeaderResponse& record) {
  out.BeginObject();
  out.Field("Linked", record.Linked);
  out.Field("Name", record.Name);
  out.Field("Guid", record.Guid);
  out.Field("Family", record.Family);
  out.Field("Rev", record.Rev);
  out.Field("Validity", record.Validity);
  out.Field("Visible", record.Visible);
  out.Field("maxQty", record.maxQty);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPresetAttributeResponse& record) {
  out.BeginObject();
  out.Field("PassFrequency", record.PassFrequency);
  out.Field("MaximumPower", record.MaximumPower);
  out.Field("LowImpedance", record.LowImpedance);
  out.Field("HighImpedance", record.HighImpedance);
  out.Field("SpeakerType", record.SpeakerType);
  out.Field("Sensibility", record.Sensibility);
  out.Field("AdjustmentFactor", record.AdjustmentFactor);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPresetResponse& record) {
  out.BeginObject();
  out.Field("Header", record.Header);
  out.Field("Attribute", record.Attribute);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPresetFamilyResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Id", record.Id);
  out.Field("Parent", record.Parent);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPresetsResponse& record) {
  out.BeginObject();
  out.Field("Metadata", record.Metadata);
  out.Field("Families", record.Families);
  out.EndObject();
}

basekit::Result<void> CheckPresetFileName(std::string_view name) {
  const char* reason = nullptr;
  if (name.empty()) {
    reason = "it is empty";
  } else if (name.find('/') != std::string_view::npos) {
    reason = "it holds a \"/\"";
  } else if (name.find("..") != std::string_view::npos) {
    reason = "it holds \"..\"";
  } else if (name.front() == '-' || name.front() == '.') {
    reason = "it begins with \"-\" or \".\"";
  } else if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    reason = "it holds a control character";
  }
  if (reason == nullptr) return {};
  return basekit::Fail(basekit::Format("invalid preset file name %q: %s", name, reason));
}

basekit::Result<void> CheckChannelKey(std::string_view channel) {
  if (basekit::IsChannelKey(channel)) return {};
  return basekit::Fail(basekit::Format("invalid channel %q: a channel key is CHL and three digits", channel));
}

void DefineFactoryPresetRecords(Router& router) {
  router.Define("data.StringDto", kStringSchema);
  router.Define("data.IntegerResponse", kIntegerSchema);
  router.Define("serverProtoFiles.GenericResponse", R"({"type":"object","properties":{
    "Type":{"type":"string"},"Result":{"type":"string"}}})");
  router.Define("serverProtoFiles.FactoryPresetList", R"({"type":"object","properties":{
    "List":{"type":"array","items":{"type":"string"}}}})");
  router.Define("serverProtoFiles.FactoryPresetFamilies", R"({"type":"object","properties":{
    "Nodes":{"type":"array","items":{"$ref":"#/definitions/data.FactoryPresetFamilyResponse"}}}})");
  router.Define("serverProtoFiles.PresetMetadataList", R"({"type":"object","properties":{
    "Data":{"type":"array","items":{"type":"object","properties":{
      "Header":{"type":"object","properties":{
        "Family":{"type":"integer"},"Guid":{"type":"integer"},
        "Linked":{"type":"array","items":{"type":"integer"}},"Name":{"type":"string"},
        "Rev":{"type":"integer"},"Validity":{"type":"integer"},"Visible":{"type":"boolean"}}},
      "Attribute":{"$ref":"#/definitions/data.FactoryPresetAttributeResponse"}}}}}})");
  router.Define("data.FactoryPresetHeaderResponse", R"({"type":"object","properties":{
    "Linked":{"type":"array","items":{"type":"integer"}},"Name":{"type":"string"},
    "Guid":{"type":"integer"},"Family":{"type":"integer"},"Rev":{"type":"integer"},
    "Validity":{"type":"integer"},"Visible":{"type":"boolean"},
    "maxQty":{"type":"integer","description":"0 when the hardware daemon cannot tell"}}})");
  router.Define("data.FactoryPresetAttributeResponse", R"({"type":"object","properties":{
    "PassFrequency":{"type":"integer"},"MaximumPower":{"type":"integer"},"LowImpedance":{"type":"integer"},
    "HighImpedance":{"type":"integer"},"SpeakerType":{"type":"integer"},"Sensibility":{"type":"integer"},
    "AdjustmentFactor":{"type":"integer"}}})");
  router.Define("data.FactoryPresetResponse", R"({"type":"object","properties":{
    "Header":{"$ref":"#/definitions/data.FactoryPresetHeaderResponse"},
    "Attribute":{"$ref":"#/definitions/data.FactoryPresetAttributeResponse"}}})");
  router.Define("data.FactoryPresetFamilyResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Id":{"type":"integer"},"Parent":{"type":"integer"}}})");
  router.Define("data.FactoryPresetsResponse", R"({"type":"object","properties":{
    "Metadata":{"type":"array","items":{"$ref":"#/definitions/data.FactoryPresetResponse"}},
    "Families":{"type":"array","items":{"$ref":"#/definitions/data.FactoryPresetFamilyResponse"}}}})");
}

}  // namespace serpiogate::factory_presets
