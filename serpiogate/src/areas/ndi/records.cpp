#include "areas/ndi/records.h"

#include "frame/values.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::ndi {

void Encode(jsontext::Writer& out, const NdiSourceResponse& record) {
  out.BeginObject();
  out.Field("Ip", record.Ip);
  out.Field("Id", record.Id);
  out.Field("Name", record.Name);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const NdiStatusResponse& record) {
  out.BeginObject();
  out.Field("Running", record.Running);
  out.Field("Find", record.Find);
  out.Field("Connected", record.Connected);
  out.Field("AvailableSources", record.AvailableSources);
  out.Field("ConnectedSource", record.ConnectedSource);
  out.EndObject();
}

void DefineNdiRecords(Router& router) {
  router.Define("data.BooleanDto", kBooleanSchema);
  router.Define("data.StringDto", kStringSchema);
  router.Define("data.NdiSourceResponse", R"({"type":"object","properties":{
    "Ip":{"type":"string"},"Id":{"type":"string"},"Name":{"type":"string"}}})");
  router.Define("data.NdiStatusResponse", R"({"type":"object","properties":{
    "Running":{"type":"boolean"},"Find":{"type":"boolean"},"Connected":{"type":"boolean"},
    "AvailableSources":{"type":"array","items":{"$ref":"#/definitions/data.NdiSourceResponse"}},
    "ConnectedSource":{"$ref":"#/definitions/data.NdiSourceResponse","description":"null when not connected"}}})");
}

}  // namespace serpiogate::ndi
