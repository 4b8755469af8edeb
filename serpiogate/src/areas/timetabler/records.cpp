#include "areas/timetabler/records.h"

#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::timetabler {

using jsontext::Empty;

void Encode(jsontext::Writer& out, const TimetablerActionDto& record) {
  out.BeginObject();
  out.Field("Address", record.Address);
  out.Field("Parameters", record.Parameters, Empty::kNull);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const TimetablerTaskResponse& record) {
  out.BeginObject();
  out.Field("Id", record.Id);
  out.Field("At", record.At);
  out.Field("Action", record.Action);
  out.Field("Hosts", record.Hosts);
  out.Field("Enabled", record.Enabled);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const TimetablerStoryResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Every", record.Every);
  out.Field("What", record.What);
  out.Field("Tasks", record.Tasks);
  out.Field("Enabled", record.Enabled);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const TimetablerStoriesResponse& record) {
  out.BeginObject();
  out.Field("Stories", record.Stories);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const TimetablerActionDescriptionResponse& record) {
  out.BeginObject();
  out.Field("Address", record.Address);
  out.Field("Parameters", record.Parameters, Empty::kNull);
  out.Field("Name", record.Name);
  out.Field("Dynamic", record.Dynamic);
  out.Field("DynamicLabel", record.DynamicLabel);
  out.Field("DynamicType", record.DynamicType);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const TimetablerActionsResponse& record) {
  out.BeginObject();
  out.Field("Actions", record.Actions);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerAddStoryDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Name", record.Name).Read("Every", record.Every).Read("What", record.What).Read("Enabled", record.Enabled);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerActionDto& record) {
  return jsontext::ObjectReader(object).Read("Address", record.Address).Read("Parameters", record.Parameters).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerAddTaskDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Story", record.Story).Read("At", record.At).Read("Action", record.Action);
  in.Read("Hosts", record.Hosts).Read("Enabled", record.Enabled);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerTaskResponse& record) {
  jsontext::ObjectReader in(object);
  in.Read("Id", record.Id).Read("At", record.At).Read("Action", record.Action);
  in.Read("Hosts", record.Hosts).Read("Enabled", record.Enabled);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerStoryResponse& record) {
  jsontext::ObjectReader in(object);
  in.Read("Name", record.Name).Read("Every", record.Every).Read("What", record.What);
  in.Read("Tasks", record.Tasks).Read("Enabled", record.Enabled);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerStoriesResponse& record) {
  return jsontext::ObjectReader(object).Read("Stories", record.Stories).Finish();
}

void DefineTimetablerRecords(Router& router) {
  router.Define("data.TimetablerAddStoryDto", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Every":{"type":"integer"},"What":{"type":"string","description":"the unit of Every"},
    "Enabled":{"type":"boolean"}}})");
  router.Define("data.TimetablerActionDto", R"({"type":"object","properties":{
    "Address":{"type":"string","description":"OSC address"},"Parameters":{"type":"array","items":{"type":"string"}}}})");
  router.Define("data.TimetablerAddTaskDto", R"({"type":"object","properties":{
    "Story":{"type":"string"},"At":{"type":"string","description":"time of day, hh:mm or hh:mm:ss"},
    "Action":{"$ref":"#/definitions/data.TimetablerActionDto"},"Hosts":{"type":"array","items":{"type":"string"}},
    "Enabled":{"type":"boolean"}}})");
  router.Define("data.TimetablerEditTaskDto", R"({"type":"object","properties":{
    "Id":{"type":"string"},"At":{"type":"string","description":"time of day, hh:mm or hh:mm:ss"},
    "Action":{"$ref":"#/definitions/data.TimetablerActionDto"},"Hosts":{"type":"array","items":{"type":"string"}},
    "Enabled":{"type":"boolean"}}})");
  router.Define("data.TimetablerActionResponse", R"({"type":"object","properties":{
    "Address":{"type":"string"},"Parameters":{"type":"array","items":{"type":"string"}}}})");
  router.Define("data.TimetablerTaskResponse", R"({"type":"object","properties":{
    "Id":{"type":"string"},"At":{"type":"string"},"Action":{"$ref":"#/definitions/data.TimetablerActionResponse"},
    "Hosts":{"type":"array","items":{"type":"string"}},"Enabled":{"type":"boolean"}}})");
  router.Define("data.TimetablerStoryResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Every":{"type":"integer"},"What":{"type":"string"},
    "Tasks":{"type":"array","items":{"$ref":"#/definitions/data.TimetablerTaskResponse"}},"Enabled":{"type":"boolean"}}})");
  router.Define("data.TimetablerStoriesResponse", R"({"type":"object","properties":{
    "Stories":{"type":"array","items":{"$ref":"#/definitions/data.TimetablerStoryResponse"}}}})");
  router.Define("data.TimetablerActionDescriptionResponse", R"({"type":"object","properties":{
    "Address":{"type":"string"},"Parameters":{"type":"array","items":{"type":"string"}},"Name":{"type":"string"},
    "Dynamic":{"type":"boolean"},"DynamicLabel":{"type":"string"},"DynamicType":{"type":"string"}}})");
  router.Define("data.TimetablerActionsResponse", R"({"type":"object","properties":{
    "Actions":{"type":"array","items":{"$ref":"#/definitions/data.TimetablerActionDescriptionResponse"}}}})");
}

}  // namespace serpiogate::timetabler
