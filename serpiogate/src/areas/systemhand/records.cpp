#include "areas/systemhand/records.h"

#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::systemhand {

void Encode(jsontext::Writer& out, const SmbStatusResponse& record) {
  out.BeginObject();
  out.Field("Mounted", record.Mounted);
  out.Field("MountPoint", record.MountPoint);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const SmbConfigurationDto& record) {
  out.BeginObject();
  out.Field("User", record.User);
  out.Field("Password", record.Password);
  out.Field("Domain", record.Domain);
  out.Field("RemotePath", record.RemotePath);
  out.Field("AutoMount", record.AutoMount);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, SmbConfigurationDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("User", record.User).Read("Password", record.Password).Read("Domain", record.Domain);
  in.Read("RemotePath", record.RemotePath).Read("AutoMount", record.AutoMount);
  return in.Finish();
}

void DefineSystemhandRecords(Router& router) {
  router.Define("data.SmbStatusResponse", R"({"type":"object","properties":{
    "Mounted":{"type":"boolean"},"MountPoint":{"type":"string"}}})");
  constexpr const char* kConfiguration = R"({"type":"object","properties":{
    "User":{"type":"string"},"Password":{"type":"string"},"Domain":{"type":"string"},
    "RemotePath":{"type":"string","description":"the share, //host/share"},
    "AutoMount":{"type":"boolean","description":"mounted when the service starts"}}})";
  router.Define("data.SmbConfigurationResponse", kConfiguration);
  router.Define("data.SmbConfigurationDto", kConfiguration);
}

}  // namespace serpiogate::systemhand
