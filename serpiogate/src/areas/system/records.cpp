#include "areas/system/records.h"

#include "frame/values.h"
#include "webserve/router.h"
#include "jsontext/writer.h"

namespace serpiogate::system {

void Encode(jsontext::Writer& out, const Notification& record) {
  out.BeginObject();
  out.Field("MessageType", record.MessageType);
  out.Field("Path", record.Path);
  out.Field("ValueType", record.ValueType);
  out.Field("Value", record.Value);
  out.Field("Subsystem", record.Subsystem);
  out.Field("Priority", record.Priority);
  out.EndObject();
}

void DefineSystemRecords(Router& router) {
  router.Define("data.StringDto", kStringSchema);
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.StringArrayResponse", kStringArraySchema);
  router.Define("data.FloatResponse", kFloatSchema);
  router.Define("data.Notification", R"({"type":"object","properties":{
    "MessageType":{"type":"string"},"Path":{"type":"string"},"ValueType":{"type":"string"},
    "Value":{"type":"string"},"Subsystem":{"type":"string"},
    "Priority":{"type":"integer","description":"0 low, 1 mid, 2 high"}}})");
}

}  // namespace serpiogate::system
