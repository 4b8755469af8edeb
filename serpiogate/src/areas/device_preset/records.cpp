#include "areas/device_preset/records.h"

#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace serpiogate::device_preset {

basekit::Result<void> Decode(const nlohmann::json& object, PresetCreationLegacyDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Name", record.Name);
  in.Read("GUID", record.GUID);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetSaveLegacyDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Content", record.Content);
  in.Read("GUID", record.GUID);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, AudioSectionsDto& record) {
  return jsontext::Read(object, "Sections", record.Sections);
}

basekit::Result<void> Decode(const nlohmann::json& object, SystemSectionsDto& record) {
  return jsontext::Read(object, "Sections", record.Sections);
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetRecallDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("GUID", record.GUID);
  in.Read("Audio", record.Audio);
  in.Read("System", record.System);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetContentLegacyDto& record) {
  return jsontext::Read(object, "Content", record.Content);
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetContentDto& record) {
  return jsontext::Read(object, "Json", record.Json);
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetCreationDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Name", record.Name);
  in.Read("Type", record.Type);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const DevicePresetHeaderDataResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Version", record.Version);
  out.Field("Model", record.Model);
  out.Field("Scheme", record.Scheme);
  out.Field("BlockDataSize", record.BlockDataSize);
  out.Field("Creator", record.Creator);
  out.Field("Type", record.Type);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DevicePresetHeaderResponse& record) {
  out.BeginObject();
  out.Field("GUID", record.GUID);
  out.Field("Data", record.Data);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DevicePresetHeaderListResponse& record) {
  out.BeginObject();
  out.Field("Headers", record.Headers);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DevicePresetResponse& record) {
  out.BeginObject();
  out.Field("Json", record.Json);
  out.Field("AudioSections", record.AudioSections, jsontext::Empty::kNull);
  out.Field("SystemSections", record.SystemSections, jsontext::Empty::kNull);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ContentText& record) {
  out.BeginObject();
  out.Field("Content", record.Content);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ContentNumber& record) {
  out.BeginObject();
  out.Field("Content", record.Content);
  out.EndObject();
}

void DefineDevicePresetRecords(Router& router) {
  router.Define("data.StringDto", kStringSchema);
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.IntegerDto", kIntegerSchema);
  router.Define("data.PresetCreationLegacyDto", R"({"type":"object","properties":{
    "Name":{"type":"string"},"GUID":{"type":"integer"}}})");
  router.Define("data.PresetSaveLegacyDto", R"({"type":"object","properties":{
    "Content":{"type":"string","description":"the preset document as JSON text"},"GUID":{"type":"integer"}}})");
  router.Define("data.PresetRecallDto", R"({"type":"object","properties":{
    "GUID":{"type":"integer"},
    "Audio":{"type":"object","properties":{"Sections":{"type":"array","items":{"type":"string"}}}},
    "System":{"type":"object","properties":{"Sections":{"type":"array","items":{"type":"integer"},
      "description":"1 OUTPUTCONFIGURATION, 2 WIFI, 3 ETHERNET, 4 BLUETOOTH, 5 PLAYER, 6 FIR, 7 AES, 8 LABELS"}}}}})");
  router.Define("data.PresetContentLegacyDto", R"({"type":"object","properties":{"Content":{"type":"string"}}})");
  router.Define("data.PresetContentDto", R"({"type":"object","properties":{
    "Json":{"type":"string","description":"the preset document as JSON text"}}})");
  router.Define("data.PresetCreationDto", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Type":{"type":"string","description":"the preset type; null or absent: none"}}})");
  router.Define("data.DevicePresetHeaderDataResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Version":{"type":"integer"},"Model":{"type":"integer"},"Scheme":{"type":"string"},
    "BlockDataSize":{"type":"integer"},"Creator":{"type":"string"},"Type":{"type":"string"}}})");
  router.Define("data.DevicePresetHeaderResponse", R"({"type":"object","properties":{
    "GUID":{"type":"integer"},"Data":{"$ref":"#/definitions/data.DevicePresetHeaderDataResponse"}}})");
  router.Define("data.DevicePresetHeaderListResponse", R"({"type":"object","properties":{
    "Headers":{"type":"array","items":{"$ref":"#/definitions/data.DevicePresetHeaderResponse"}}}})");
  router.Define("data.DevicePresetResponse", R"({"type":"object","properties":{
    "Json":{"type":"string"},"AudioSections":{"type":"array","items":{"type":"string"}},
    "SystemSections":{"type":"array","items":{"type":"string"}}}})");
  router.Define("devicepresetserviceproto.JSON", R"({"type":"object","properties":{
    "Content":{"type":"string","description":"the preset document as JSON text"}}})");
  router.Define("devicepresetserviceproto.Boolean", R"({"type":"object","properties":{"Content":{"type":"boolean"}}})");
  router.Define("devicepresetserviceproto.AvailableSections", R"({"type":"object","properties":{
    "AudioSections":{"type":"array","items":{"type":"string"}},
    "SystemSections":{"type":"array","items":{"type":"string"}}}})");
  router.Define("devicepresetserviceproto.DevicePresetHeaderList", R"({"type":"object","properties":{
    "Headers":{"type":"array","items":{"type":"object","properties":{
      "GUID":{"type":"integer"},"HeaderData":{"$ref":"#/definitions/devicepresetserviceproto.JSON"}}}}}})");
  router.Define("devicepresetserviceproto.StringResponse", R"({"type":"object","properties":{"Content":{"type":"string"}}})");
  router.Define("devicepresetserviceproto.Integer", R"({"type":"object","properties":{"Content":{"type":"integer"}}})");
}

}  // namespace serpiogate::device_preset
