#include "areas/labels/records.h"

#include "frame/values.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::labels {

void Encode(jsontext::Writer& out, const LabelResponse& record) {
  out.BeginObject();
  out.Field("Writable", record.Writable);
  out.Field("Labels", record.Labels);
  out.Field("Linked", record.Linked);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const MatrixResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("In", record.In);
  out.Field("Out", record.Out);
  out.EndObject();
}

void DefineLabelRecords(Router& router) {
  router.Define("data.LabelResponse", R"({"type":"object","properties":{
    "Writable":{"type":"boolean"},"Labels":{"type":"array","items":{"type":"string"}},
    "Linked":{"type":"array","items":{"type":"string"}}}})");
  router.Define("data.MatrixResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"In":{"type":"array","items":{"$ref":"#/definitions/data.LabelResponse"}},
    "Out":{"type":"array","items":{"$ref":"#/definitions/data.LabelResponse"}}}})");
  router.Define("data.StringDto", kStringSchema);
}

}  // namespace serpiogate::labels
