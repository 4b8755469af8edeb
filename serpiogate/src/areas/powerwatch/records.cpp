/*
 * Maps the auto-standby rule to and from JSON and describes it to the router. The member names in
 * Encode, Decode and the schema must stay the same.
 */
#include "areas/powerwatch/records.h"

#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::powerwatch {

void Encode(jsontext::Writer& out, const AutostandbyConfigDto& record) {
  out.BeginObject();
  out.Field("Active", record.Active);
  out.Field("DbThreshold", record.DbThreshold);
  out.Field("TimeThreshold", record.TimeThreshold);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, AutostandbyConfigDto& record) {
  jsontext::ObjectReader in(object);
  // Reads are chained and their outcome is collected by Finish, so its result must be returned.
  in.Read("Active", record.Active).Read("DbThreshold", record.DbThreshold).Read("TimeThreshold", record.TimeThreshold);
  return in.Finish();
}

void DefinePowerwatchRecords(Router& router) {
  constexpr const char* kRule = R"({"type":"object","properties":{
    "Active":{"type":"boolean"},"DbThreshold":{"type":"number","description":"input level in dB"},
    "TimeThreshold":{"type":"integer","description":"how long the input stays below it"}}})";
  // One schema serves both names because the response type is an alias of the DTO.
  router.Define("data.PowerwatchSettingsResponse", kRule);
  router.Define("data.AutostandbyConfigDto", kRule);
}

}  // namespace serpiogate::powerwatch
