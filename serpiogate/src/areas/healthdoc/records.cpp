/*
 * Writes the diagnostics area's records as JSON objects, fills three of them from parsed JSON, and
 * registers the schemas that describe them. Each Encode writes its keys without condition and in a
 * fixed order; each Decode chains its reads on one reader and hands back what Finish returns.
 * DefineHealthdocRecords repeats the same keys as schema text, and nothing ties that text to the
 * code, so a key added to an Encode has to be added to its schema by hand.
 */
#include "areas/healthdoc/records.h"

#include "frame/values.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::healthdoc {

// Also serves EventNotification, which is an alias of this type; a second overload for it would be
// a redefinition.
void Encode(jsontext::Writer& out, const HealthdocEventResponse& record) {
  out.BeginObject();
  out.Field("Id", record.Id);
  out.Field("Type", record.Type);
  out.Field("Name", record.Name);
  out.Field("Description", record.Description);
  out.Field("Date", record.Date);
  out.Field("Origin", record.Origin);
  out.Field("Serial", record.Serial);
  out.EndObject();
}

// The list sits under a key instead of being the whole document, unlike
// data.EventNotificationList, which is a bare array.
void Encode(jsontext::Writer& out, const HealthdocEventsResponse& record) {
  out.BeginObject();
  out.Field("Events", record.Events);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const HealthdocLoggerResponse& record) {
  out.BeginObject();
  out.Field("Running", record.Running);
  out.Field("Instance", record.Instance);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const HealthdocLogResponse& record) {
  out.BeginObject();
  out.Field("Path", record.Path);
  out.Field("Name", record.Name);
  out.Field("Content", record.Content);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const EnvironmentVariableResponse& record) {
  out.BeginObject();
  out.Field("Key", record.Key);
  out.Field("Value", record.Value);
  out.EndObject();
}

// Notes carries its own absent state in the optional, so unlike Cpu it needs no Empty argument to
// tell a missing list from an empty one.
void Encode(jsontext::Writer& out, const ReleaseNotesResponse& record) {
  out.BeginObject();
  out.Field("Tag", record.Tag);
  out.Field("Date", record.Date);
  out.Field("Notes", record.Notes);
  out.EndObject();
}

// A JobId of 0 and an empty Version are written too, whereas the healthdocproto.Units form of the
// same unit leaves such keys out.
void Encode(jsontext::Writer& out, const SystemdServiceResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Path", record.Path);
  out.Field("JobId", record.JobId);
  out.Field("ActiveState", record.ActiveState);
  out.Field("Version", record.Version);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const SystemStatusNotification& record) {
  out.BeginObject();
  out.Field("MemTotal", record.MemTotal);
  out.Field("MemUsed", record.MemUsed);
  out.Field("MemAvailable", record.MemAvailable);
  // A plain vector cannot tell "no list" from "empty list", so this argument makes the choice: two
  // loads give an array of two numbers, none gives null. Without it Cpu would be written in the
  // default way, as Events is.
  out.Field("Cpu", record.Cpu, jsontext::Empty::kNull);
  out.Field("DiskTotal", record.DiskTotal);
  out.Field("DiskUsed", record.DiskUsed);
  out.Field("DiskAvailable", record.DiskAvailable);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const BooleanLegacyResponse& record) {
  out.BeginObject();
  out.Field("Content", record.Content);
  out.EndObject();
}

// Both fields are plain values, not optionals, so once decoded the record holds no sign of whether
// a key was in the body.
basekit::Result<void> Decode(const nlohmann::json& object, LoggerSessionParametersDto& record) {
  return jsontext::ObjectReader(object).Read("Name", record.Name).Read("Tick", record.Tick).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, ServiceActionDto& record) {
  return jsontext::ObjectReader(object).Read("Name", record.Name).Read("Action", record.Action).Finish();
}

// The only reply record that is also read: the change log is decoded into it and can then be
// written by the Encode above. The two must agree on the key names.
basekit::Result<void> Decode(const nlohmann::json& object, ReleaseNotesResponse& record) {
  return jsontext::ObjectReader(object)
      .Read("Tag", record.Tag)
      .Read("Date", record.Date)
      .Read("Notes", record.Notes)
      .Finish();
}

// The first argument is the name by which routes and other schemas refer to a record. A $ref
// spells it out after "#/definitions/", and since both are plain strings, a renamed definition
// leaves its references dangling without a compile error. Lists have definitions of their own so
// that a route can name one as its reply.
void DefineHealthdocRecords(Router& router) {
  router.Define("data.BooleanDto", kBooleanSchema);
  // The keyactor area defines this name too, from the same constant; keep the two alike.
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.StringArrayDto", kStringArraySchema);
  router.Define("data.BooleanLegacyResponse", R"({"type":"object","properties":{"Content":{"type":"boolean"}}})");
  router.Define("data.LoggerSessionParametersDto", R"({"type":"object","properties":{
    "Name":{"type":"string","description":"the session's name"},
    "Tick":{"type":"integer","description":"the interval between two records, in the daemon's unit"}}})");
  router.Define("data.ServiceActionDto", R"({"type":"object","properties":{
    "Name":{"type":"string","description":"the systemd unit, such as confhub.service"},
    "Action":{"type":"string","description":"start, stop, restart, enable, disable or reload; passed on as it is, the daemon decides"}}})");
  // This text and data.EventNotification describe one C++ type, so a new event key goes into its
  // Encode and into both schemas.
  router.Define("data.HealthdocEventResponse", R"({"type":"object","properties":{
    "Id":{"type":"string"},"Type":{"type":"integer"},"Name":{"type":"string"},"Description":{"type":"string"},
    "Date":{"type":"string"},"Origin":{"type":"string"},"Serial":{"type":"string"}}})");
  router.Define("data.HealthdocEventsResponse", R"({"type":"object","properties":{
    "Events":{"type":"array","items":{"$ref":"#/definitions/data.HealthdocEventResponse"}}}})");
  router.Define("data.EventNotification", R"({"type":"object","properties":{
    "Id":{"type":"string"},"Type":{"type":"integer"},"Name":{"type":"string"},"Description":{"type":"string"},
    "Date":{"type":"string"},"Origin":{"type":"string"},"Serial":{"type":"string"}}})");
  router.Define("data.EventNotificationList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.EventNotification"}})");
  router.Define("data.HealthdocLoggerResponse", R"({"type":"object","properties":{
    "Running":{"type":"boolean"},"Instance":{"type":"string","description":"the recording session's name"}}})");
  router.Define("data.HealthdocLogResponse", R"({"type":"object","properties":{
    "Path":{"type":"string","description":"where the daemon keeps the session"},"Name":{"type":"string"},
    "Content":{"type":"string"}}})");
  router.Define("data.HealthdocLogResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.HealthdocLogResponse"}})");
  router.Define("data.EnvironmentVariableResponse",
                R"({"type":"object","properties":{"Key":{"type":"string"},"Value":{"type":"string"}}})");
  router.Define("data.EnvironmentVariableResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.EnvironmentVariableResponse"}})");
  router.Define("data.ReleaseNotesResponse", R"({"type":"object","properties":{
    "Tag":{"type":"string"},"Date":{"type":"string"},
    "Notes":{"type":"array","items":{"type":"string"},"description":"null when the change log has none"}}})");
  router.Define("data.SystemdServiceResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Path":{"type":"string"},"JobId":{"type":"integer"},"ActiveState":{"type":"string"},
    "Version":{"type":"string","description":"empty when the unit has no version"}}})");
  router.Define("data.SystemdServiceResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.SystemdServiceResponse"}})");
  router.Define("data.SystemStatusNotification", R"({"type":"object","properties":{
    "MemTotal":{"type":"integer"},"MemUsed":{"type":"integer"},"MemAvailable":{"type":"integer"},
    "Cpu":{"type":"array","items":{"type":"number"},"description":"the load of each CPU"},
    "DiskTotal":{"type":"integer"},"DiskUsed":{"type":"integer"},"DiskAvailable":{"type":"integer"}}})");
  // No properties are listed because GetChangelog returns JSON of any shape;
  // data.ReleaseNotesResponse is the form with checked fields. The keys come out sorted because
  // nlohmann::json keeps an object's members in key order, not in the order of the text.
  router.Define("data.ReleaseNotesDocument", R"({"type":"object",
    "description":"the daemon's change log as it is, its keys sorted: Tag, Date and Notes"})");
  // Describes the daemon's own message, which has no Encode here. A unit with JobId 0 appears
  // without a JobId key, while data.SystemdServiceResponse shows "JobId":0.
  router.Define("healthdocproto.Units", R"({"type":"object",
    "description":"keys holding an empty text or 0 are left out",
    "properties":{"Items":{"type":"array","items":{"type":"object","properties":{"Name":{"type":"string"},
      "Path":{"type":"string"},"JobId":{"type":"integer"},"ActiveState":{"type":"string"}}}}}})");
  router.Define("healthdocproto.Versions", R"({"type":"object","description":"keys holding an empty text are left out",
    "properties":{"Items":{"type":"array","items":{"type":"object","properties":{"Name":{"type":"string"},
      "Version":{"type":"string"}}}}}})");
  // The list key is Variables, not Items as in the two schemas above. A variable set to an empty
  // text appears here with its Key alone; data.EnvironmentVariableResponse writes "Value":"" for
  // it.
  router.Define("healthdocproto.Environ", R"({"type":"object","description":"keys holding an empty text are left out",
    "properties":{"Variables":{"type":"array","items":{"type":"object","properties":{"Key":{"type":"string"},
      "Value":{"type":"string"}}}}}})");
}

}  // namespace serpiogate::healthdoc
