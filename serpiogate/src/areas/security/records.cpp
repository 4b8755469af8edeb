#include "areas/security/records.h"

#include "frame/values.h"
#include "webserve/router.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace serpiogate::security {

basekit::Result<void> Decode(const nlohmann::json& object, SecuritySetLockLegacyDto& record) {
  return jsontext::ObjectReader(object).Read("PasswordHash", record.PasswordHash).Read("Status", record.Status).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, SecurityChangePasswordLegacyDto& record) {
  return jsontext::ObjectReader(object).Read("CurrentHash", record.CurrentHash).Read("NextHash", record.NextHash).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, SecuritySetLockDto& record) {
  return jsontext::ObjectReader(object).Read("Hash", record.Hash).Read("Lock", record.Lock).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, SecurityChangePasswordDto& record) {
  return jsontext::ObjectReader(object).Read("Hash", record.Hash).Read("NextHash", record.NextHash).Finish();
}

void Encode(jsontext::Writer& out, const LegacyResult& record) {
  out.BeginObject();
  out.Field("Result", record.Result);
  out.EndObject();
}

void DefineSecurityRecords(Router& router) {
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.LegacyResult", R"({"type":"object","properties":{"Result":{"type":"boolean"}}})");
  router.Define("data.SecuritySetLockLegacyDto", R"({"type":"object","properties":{
    "PasswordHash":{"type":"string","description":"the stored hash of the device password"},
    "Status":{"type":"boolean","description":"the lock's new state"}}})");
  router.Define("data.SecurityChangePasswordLegacyDto", R"({"type":"object","properties":{
    "CurrentHash":{"type":"string","description":"the stored hash of the device password"},
    "NextHash":{"type":"string","description":"the hash to store, as it is sent"}}})");
  router.Define("data.SecuritySetLockDto", R"({"type":"object","properties":{
    "Hash":{"type":"string","description":"the stored hash of the device password"},
    "Lock":{"type":"boolean","description":"the lock's new state"}}})");
  router.Define("data.SecurityChangePasswordDto", R"({"type":"object","properties":{
    "Hash":{"type":"string","description":"the stored hash of the device password"},
    "NextHash":{"type":"string","description":"the hash to store, as it is sent"}}})");
}

}  // namespace serpiogate::security
