#include "areas/mender/records.h"

#include "frame/values.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::mender {

void Encode(jsontext::Writer& out, const SystemVersionResponse& record) {
  out.BeginObject();
  out.Field("OsVersion", record.OsVersion);
  out.Field("MicroVersion", record.MicroVersion);
  out.Field("DSPVersion", record.DSPVersion);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const CanUpdateResponse& record) {
  out.BeginObject();
  out.Field("CanUpdate", record.CanUpdate);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DownloadInfoResponse& record) {
  out.BeginObject();
  out.Field("Size", record.Size);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const MenderTokenResponse& record) {
  out.BeginObject();
  out.Field("Token", record.Token);
  out.Field("Created", record.Created);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const MenderStatusResponse& record) {
  out.BeginObject();
  out.Field("Domain", record.Domain);
  out.Field("Token", record.Token);
  out.Field("Authenticated", record.Authenticated);
  out.Field("Version", record.Version);
  out.Field("Updating", record.Updating);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const VersionSizeResponse& record) {
  out.BeginObject();
  out.Field("Version", record.Version);
  out.Field("Size", record.Size);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, FirmwareInstallDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Micro", record.Micro);
  in.Read("DSP", record.DSP);
  return in.Finish();
}

void DefineMenderRecords(Router& router) {
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.SystemVersionResponse", R"({"type":"object","properties":{
    "OsVersion":{"type":"string"},"MicroVersion":{"type":"string"},"DSPVersion":{"type":"string"}}})");
  router.Define("data.CanUpdateResponse", R"({"type":"object","properties":{"CanUpdate":{"type":"boolean"}}})");
  router.Define("data.DownloadInfoResponse", R"({"type":"object","properties":{
    "Size":{"type":"integer","description":"bytes"}}})");
  router.Define("data.MenderTokenResponse", R"({"type":"object","properties":{
    "Token":{"type":"string"},"Created":{"type":"string"}}})");
  router.Define("data.MenderStatusResponse", R"({"type":"object","properties":{
    "Domain":{"type":"string"},"Token":{"$ref":"#/definitions/data.MenderTokenResponse"},
    "Authenticated":{"type":"boolean"},"Version":{"$ref":"#/definitions/data.SystemVersionResponse"},
    "Updating":{"type":"boolean"}}})");
  router.Define("data.VersionSizeResponse", R"({"type":"object","properties":{
    "Version":{"type":"string"},"Size":{"type":"integer","description":"bytes"}}})");
  router.Define("data.FirmwareInstallDto", R"({"type":"object","description":"with both set (the empty text counts) those versions are installed, else the latest; a null is unset",
    "properties":{"Micro":{"type":"string"},"DSP":{"type":"string"}}})");
  router.Define("upkeeperproto.StringResponse", R"({"type":"object","description":"an empty Content is left out",
    "properties":{"Content":{"type":"string"}}})");
  router.Define("upkeeperproto.TokenResponse", R"({"type":"object","description":"empty texts are left out",
    "properties":{"Token":{"type":"string"},"Created":{"type":"string"}}})");
  router.Define("upkeeperproto.EmptyMessage", R"({"type":"object"})");
}

}  // namespace serpiogate::mender
