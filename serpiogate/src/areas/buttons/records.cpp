#include "areas/buttons/records.h"

#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace serpiogate::buttons {

void Encode(jsontext::Writer& out, const ButtonConfigurationResponse& record) {
  out.BeginObject();
  out.Field("ActionShort", record.ActionShort);
  out.Field("ActionMid", record.ActionMid);
  out.Field("ActionLong", record.ActionLong);
  out.Field("PresetGuid", record.PresetGuid);
  out.Field("AudioSections", record.AudioSections);
  out.Field("SystemSections", record.SystemSections);
  out.Field("LowerPressTime", record.LowerPressTime);
  out.Field("UpperPressTime", record.UpperPressTime);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const GpioActionConfigurationResponse& record) {
  out.BeginObject();
  out.Field("TriggerValue", record.TriggerValue);
  out.Field("OscAddress", record.OscAddress);
  out.Field("OscParams", record.OscParams);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const GpioConfigurationResponse& record) {
  out.BeginObject();
  out.Field("Actions", record.Actions);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ButtonsConfigurationResponse& record) {
  out.BeginObject();
  out.Field("Buttons", record.Buttons);
  out.Field("Gpios", record.Gpios);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ButtonActionResponse& record) {
  out.BeginObject();
  out.Field("Id", record.Id);
  out.Field("Name", record.Name);
  out.Field("Description", record.Description);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, ButtonConfigurationDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("ButtonId", record.ButtonId);
  in.Read("ActionShort", record.ActionShort);
  in.Read("ActionMid", record.ActionMid);
  in.Read("ActionLong", record.ActionLong);
  in.Read("PresetGuid", record.PresetGuid);
  in.Read("AudioSections", record.AudioSections);
  in.Read("SystemSections", record.SystemSections);
  in.Read("LowerPressTime", record.LowerPressTime);
  in.Read("UpperPressTime", record.UpperPressTime);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, GpioConfigurationDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("TriggerValue", record.TriggerValue);
  in.Read("OscAddress", record.OscAddress);
  in.Read("OscParams", record.OscParams);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, SetGpioConfigurationDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Id", record.Id);
  in.Read("Configuration", record.Configuration);
  return in.Finish();
}

void DefineButtonRecords(Router& router) {
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.ButtonConfigurationResponse", R"({"type":"object","properties":{
    "ActionShort":{"type":"integer"},"ActionMid":{"type":"integer"},"ActionLong":{"type":"integer"},
    "PresetGuid":{"type":"integer"},
    "AudioSections":{"type":"array","items":{"type":"string"}},
    "SystemSections":{"type":"array","items":{"type":"integer"}},
    "LowerPressTime":{"type":"integer"},"UpperPressTime":{"type":"integer"}}})");
  router.Define("data.GpioActionConfigurationResponse", R"({"type":"object","properties":{
    "TriggerValue":{"type":"integer"},"OscAddress":{"type":"string"},
    "OscParams":{"type":"array","items":{"type":"string"}}}})");
  router.Define("data.GpioConfigurationResponse", R"({"type":"object","properties":{
    "Actions":{"type":"array","items":{"$ref":"#/definitions/data.GpioActionConfigurationResponse"}}}})");
  router.Define("data.ButtonsConfigurationResponse", R"({"type":"object","properties":{
    "Buttons":{"type":"array","items":{"$ref":"#/definitions/data.ButtonConfigurationResponse"}},
    "Gpios":{"type":"array","items":{"$ref":"#/definitions/data.GpioConfigurationResponse"}}}})");
  router.Define("data.ButtonActionResponse", R"({"type":"object","properties":{
    "Id":{"type":"integer"},"Name":{"type":"string"},"Description":{"type":"string"}}})");
  router.Define("data.ButtonActionResponseList", R"({"type":"array",
    "items":{"$ref":"#/definitions/data.ButtonActionResponse"}})");
  router.Define("data.ButtonConfigurationDto", R"({"type":"object","properties":{
    "ButtonId":{"type":"integer","description":"the button's position, from 0"},
    "ActionShort":{"type":"integer"},"ActionMid":{"type":"integer"},"ActionLong":{"type":"integer"},
    "PresetGuid":{"type":"integer"},
    "AudioSections":{"type":"array","items":{"type":"string"}},
    "SystemSections":{"type":"array","items":{"type":"integer"}},
    "LowerPressTime":{"type":"integer"},"UpperPressTime":{"type":"integer"}}})");
  router.Define("data.GpioConfigurationDto", R"({"type":"object","properties":{
    "TriggerValue":{"type":"integer"},"OscAddress":{"type":"string"},
    "OscParams":{"type":"array","items":{"type":"string"}}}})");
  router.Define("data.SetGpioConfigurationDto", R"({"type":"object","properties":{
    "Id":{"type":"integer"},"Configuration":{"$ref":"#/definitions/data.GpioConfigurationDto"}}})");
}

}  // namespace serpiogate::buttons
