#include "areas/bluetooth/records.h"

#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::bluetooth {

void Encode(jsontext::Writer& out, const BluetoothAdapterResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Mac", record.Mac);
  out.Field("Alias", record.Alias);
  out.Field("Powered", record.Powered);
  out.Field("Pairable", record.Pairable);
  out.Field("Discoverable", record.Discoverable);
  out.Field("IsDongle", record.IsDongle);
  out.Field("AutoPower", record.AutoPower);
  out.Field("AutoDiscoverable", record.AutoDiscoverable);
  out.Field("SecurePairing", record.SecurePairing);
  out.Field("AlwaysDiscoverable", record.AlwaysDiscoverable);
  out.Field("Password", record.Password);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const BluetoothDeviceResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Mac", record.Mac);
  out.Field("Paired", record.Paired);
  out.Field("Trusted", record.Trusted);
  out.Field("Connected", record.Connected);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const BluetoothNotification& record) {
  out.BeginObject();
  out.Field("Hostname", record.Hostname);
  out.Field("MessageType", record.MessageType);
  out.Field("Content", record.Content);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, BluetoothAdapterDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Alias", record.Alias);
  in.Read("Powered", record.Powered);
  in.Read("Pairable", record.Pairable);
  in.Read("Discoverable", record.Discoverable);
  in.Read("AutoPower", record.AutoPower);
  in.Read("AutoDiscoverable", record.AutoDiscoverable);
  in.Read("SecurePairing", record.SecurePairing);
  in.Read("AlwaysDiscoverable", record.AlwaysDiscoverable);
  in.Read("Password", record.Password);
  return in.Finish();
}

void DefineBluetoothRecords(Router& router) {
  router.Define("data.BluetoothAdapterResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Mac":{"type":"string"},"Alias":{"type":"string"},"Powered":{"type":"boolean"},
    "Pairable":{"type":"boolean"},"Discoverable":{"type":"boolean"},"IsDongle":{"type":"boolean"},
    "AutoPower":{"type":"boolean","description":"powered at start-up"},
    "AutoDiscoverable":{"type":"boolean","description":"discoverable at start-up"},
    "SecurePairing":{"type":"boolean"},"AlwaysDiscoverable":{"type":"boolean"},
    "Password":{"type":"string","description":"pairing PIN"}}})");
  router.Define("data.BluetoothAdapterDto", R"({"type":"object","description":"an absent or null key leaves that setting alone",
    "properties":{"Alias":{"type":"string"},"Powered":{"type":"boolean"},"Pairable":{"type":"boolean"},
    "Discoverable":{"type":"boolean"},"AutoPower":{"type":"boolean"},"AutoDiscoverable":{"type":"boolean"},
    "SecurePairing":{"type":"boolean"},"AlwaysDiscoverable":{"type":"boolean"},
    "Password":{"type":"string","description":"pairing PIN, 6 to 20 characters"}}})");
  router.Define("data.BluetoothDeviceResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Mac":{"type":"string"},"Paired":{"type":"boolean"},"Trusted":{"type":"boolean"},
    "Connected":{"type":"boolean"}}})");
  router.Define("data.BluetoothDeviceResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.BluetoothDeviceResponse"}})");
}

}  // namespace serpiogate::bluetooth
