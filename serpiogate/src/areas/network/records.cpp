#include "areas/network/records.h"

#include "frame/values.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "webserve/router.h"

namespace serpiogate::network {

basekit::Result<void> Decode(const nlohmann::json& object, Ipv4ConfigurationLegacyDto& record) {
  return jsontext::ObjectReader(object)
      .Read("method", record.method)
      .Read("address", record.address)
      .Read("netmask", record.netmask)
      .Read("gateway", record.gateway)
      .Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Ipv4ConfigurationDto& record) {
  return jsontext::ObjectReader(object)
      .Read("method", record.method)
      .Read("address", record.address)
      .Read("netmask", record.netmask)
      .Read("gateway", record.gateway)
      .Read("dns", record.dns)
      .Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PasswordDto& record) {
  return jsontext::ObjectReader(object).Read("Password", record.Password).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, APModeSettingsLegacyDto& record) {
  return jsontext::ObjectReader(object).Read("name", record.name).Read("password", record.password).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, APModeSettingsDto& record) {
  return jsontext::ObjectReader(object)
      .Read("Name", record.Name)
      .Read("Password", record.Password)
      .Read("Prefix", record.Prefix)
      .Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, APModeStatusDto& record) {
  return jsontext::ObjectReader(object).Read("Enabled", record.Enabled).Read("Settings", record.Settings).Finish();
}

void Encode(jsontext::Writer& out, const NetworkInterfaceResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Mac", record.Mac);
  out.Field("Rx", record.Rx);
  out.Field("Tx", record.Tx);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const APModeResponse& record) {
  out.BeginObject();
  out.Field("Name", record.Name);
  out.Field("Password", record.Password);
  out.Field("Prefix", record.Prefix);
  out.EndObject();
}

void DefineNetworkRecords(Router& router) {
  router.Define("data.StringDto", kStringSchema);
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.BooleanDto", kBooleanSchema);
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.PasswordDto", R"({"type":"object","properties":{"Password":{"type":"string"}}})");
  router.Define("data.Ipv4ConfigurationLegacyDto", R"({"type":"object","properties":{
    "method":{"type":"string","description":"off, auto, dhcp or manual; any other text is dhcp"},
    "address":{"type":"string"},"netmask":{"type":"string"},"gateway":{"type":"string"}}})");
  router.Define("data.Ipv4ConfigurationDto", R"({"type":"object","properties":{
    "method":{"type":"string","description":"off, auto, dhcp or manual; any other text is dhcp"},
    "address":{"type":"string"},"netmask":{"type":"string"},"gateway":{"type":"string"},
    "dns":{"type":"array","items":{"type":"string"}}}})");
  router.Define("data.APModeSettingsLegacyDto",
                R"({"type":"object","properties":{"name":{"type":"string"},"password":{"type":"string"}}})");
  router.Define("data.APModeSettingsDto", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Password":{"type":"string"},"Prefix":{"type":"string"}}})");
  router.Define("data.APModeStatusDto", R"({"type":"object","properties":{
    "Enabled":{"type":"boolean","description":"absent: the access point is not switched"},
    "Settings":{"$ref":"#/definitions/data.APModeSettingsDto"}}})");
  router.Define("data.NetworkInterfaceResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Mac":{"type":"string"},"Rx":{"type":"integer"},"Tx":{"type":"integer"}}})");
  router.Define("data.NetworkInterfaceResponseList",
                R"({"type":"array","items":{"$ref":"#/definitions/data.NetworkInterfaceResponse"}})");
  router.Define("data.APModeResponse", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Password":{"type":"string"},"Prefix":{"type":"string"}}})");
  router.Define("netkeeper.Hostname", R"({"type":"object","properties":{"Hostname":{"type":"string"}}})");
  router.Define("netkeeper.MacAddresses", R"({"type":"object","properties":{"macs":{"type":"array","items":{
    "type":"object","properties":{"name":{"type":"string"},"hardwareAddr":{"type":"string"},
    "rxMb":{"type":"integer"},"txMb":{"type":"integer"}}}}}})");
  router.Define("netkeeper.APProperties", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Pwd":{"type":"string"},"Prefix":{"type":"string"}}})");
  router.Define("netkeeper.Service",
                R"({"type":"object","description":"a network service (an Ethernet link or a Wi-Fi network), every field of the network manager's record"})");
  router.Define("netkeeper.Technology",
                R"({"type":"object","description":"a technology (Ethernet or Wi-Fi), every field of the network manager's record"})");
  router.Define("netkeeper.Services", R"({"type":"object","properties":{
    "services":{"type":"array","items":{"$ref":"#/definitions/netkeeper.Service"}}}})");
  router.Define("netkeeper.Technologies", R"({"type":"object","properties":{
    "technologies":{"type":"array","items":{"$ref":"#/definitions/netkeeper.Technology"}}}})");
  router.Define("data.NetworkServiceList", R"({"type":"array","items":{"$ref":"#/definitions/netkeeper.Service"}})");
  router.Define("data.NetworkTechnologyList", R"({"type":"array","items":{"$ref":"#/definitions/netkeeper.Technology"}})");
}

}  // namespace serpiogate::network
