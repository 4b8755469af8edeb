#include "areas/discovery/records.h"

#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::discovery {

void Encode(jsontext::Writer& out, const DiscoveredDeviceResponse& record) {
  out.BeginObject();
  out.Field("Hostname", record.Hostname);
  out.Field("Ip", record.Ip);
  out.Field("Interface", record.Interface);
  out.Field("Port", record.Port);
  out.Field("Model", record.Model);
  out.Field("Version", record.Version);
  out.Field("Serial", record.Serial);
  out.Field("InChannels", record.InChannels);
  out.Field("OutChannels", record.OutChannels);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DiscoveredDevicesResponse& record) {
  out.BeginObject();
  out.Field("Devices", record.Devices);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PeerscoutSettingsResponse& record) {
  out.BeginObject();
  out.Field("Running", record.Running);
  out.Field("ServiceString", record.ServiceString);
  out.Field("Timeout", record.Timeout);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, PeerscoutSettingsDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Running", record.Running);
  in.Read("ServiceString", record.ServiceString);
  in.Read("Timeout", record.Timeout);
  return in.Finish();
}

void DefineDiscoveryRecords(Router& router) {
  router.Define("data.DiscoveredDeviceResponse", R"({"type":"object","properties":{
    "Hostname":{"type":"string"},"Ip":{"type":"string"},"Interface":{"type":"string"},"Port":{"type":"integer"},
    "Model":{"type":"string"},"Version":{"type":"string"},"Serial":{"type":"string"},
    "InChannels":{"type":"integer"},"OutChannels":{"type":"integer"}}})");
  router.Define("data.DiscoveredDevicesResponse", R"({"type":"object","properties":{
    "Devices":{"type":"array","items":{"$ref":"#/definitions/data.DiscoveredDeviceResponse"}}}})");
  router.Define("data.PeerscoutSettingsDto", R"({"type":"object","properties":{
    "Running":{"type":"boolean"},"ServiceString":{"type":"string"},
    "Timeout":{"type":"integer","description":"milliseconds"}}})");
  router.Define("data.PeerscoutSettingsResponse", R"({"type":"object","properties":{
    "Running":{"type":"boolean"},"ServiceString":{"type":"string"},
    "Timeout":{"type":"integer","description":"milliseconds"}}})");
}

}  // namespace serpiogate::discovery
