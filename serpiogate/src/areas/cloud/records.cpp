#include "areas/cloud/records.h"

#include "frame/values.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::cloud {

void Encode(jsontext::Writer& out, const CloudStatusResponse& record) {
  out.BeginObject();
  out.Field("Website", record.Website);
  out.Field("ReportInterval", record.ReportInterval);
  out.Field("StartupDelay", record.StartupDelay);
  out.Field("Bootstrapped", record.Bootstrapped);
  out.Field("Connected", record.Connected);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const CloudTelemetryResponse& record) {
  out.BeginObject();
  out.Field("DateBegin", record.DateBegin);
  out.Field("DateEnd", record.DateEnd);
  out.Field("SentMessages", record.SentMessages);
  out.Field("ReceivedMessages", record.ReceivedMessages);
  out.Field("AverageSentMessageSize", record.AverageSentMessageSize);
  out.Field("AverageReceivedMessageSize", record.AverageReceivedMessageSize);
  out.Field("BootstrapAttempts", record.BootstrapAttempts);
  out.Field("ConnectionAttempts", record.ConnectionAttempts);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, CloudStatusDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("ReportInterval", record.ReportInterval);
  in.Read("StartupDelay", record.StartupDelay);
  return in.Finish();
}

void DefineCloudRecords(Router& router) {
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.IntegerResponse", kIntegerSchema);
  router.Define("data.IntegerDto", kIntegerSchema);
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.CloudStatusResponse", R"({"type":"object","properties":{
    "Website":{"type":"string"},"ReportInterval":{"type":"integer","description":"seconds"},
    "StartupDelay":{"type":"integer","description":"seconds"},"Bootstrapped":{"type":"boolean"},
    "Connected":{"type":"boolean"}}})");
  router.Define("data.CloudStatusDto", R"({"type":"object","properties":{
    "ReportInterval":{"type":"integer","description":"seconds, 5 to 3600"},
    "StartupDelay":{"type":"integer","description":"seconds, 5 to 30"}}})");
  router.Define("data.CloudTelemetryResponse", R"({"type":"object","properties":{
    "DateBegin":{"type":"string"},"DateEnd":{"type":"string"},"SentMessages":{"type":"integer"},
    "ReceivedMessages":{"type":"integer"},"AverageSentMessageSize":{"type":"integer"},
    "AverageReceivedMessageSize":{"type":"integer"},"BootstrapAttempts":{"type":"integer"},
    "ConnectionAttempts":{"type":"integer"}}})");
  router.Define("data.CloudTelemetryStrings", R"({"type":"object","description":"the counters as decimal texts",
    "properties":{"DateBegin":{"type":"string"},"DateEnd":{"type":"string"},"SentMessages":{"type":"string"},
    "ReceivedMessages":{"type":"string"},"AverageSentMessageSize":{"type":"string"},
    "AverageReceivedMessageSize":{"type":"string"},"BootstrapAttempts":{"type":"string"},
    "ConnectionAttempts":{"type":"string"}}})");
}

}  // namespace serpiogate::cloud
