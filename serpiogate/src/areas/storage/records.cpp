#include "areas/storage/records.h"

#include "frame/values.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::storage {

void Encode(jsontext::Writer& out, const KeyItemResponse& record) {
  out.BeginObject();
  out.Field("Key", record.Key);
  out.Field("Data", record.Data);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const KeyItemsResponse& record) {
  out.BeginObject();
  out.Field("Items", record.Items);
  out.EndObject();
}

void DefineStorageRecords(Router& router) {
  router.Define("data.KeyItemResponse",
                R"({"type":"object","properties":{"Key":{"type":"string"},"Data":{"type":"string"}}})");
  router.Define("data.KeyItemsResponse", R"({"type":"object","properties":{
    "Items":{"type":"array","items":{"$ref":"#/definitions/data.KeyItemResponse"}}}})");
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.StringDto", kStringSchema);
}

}  // namespace serpiogate::storage
