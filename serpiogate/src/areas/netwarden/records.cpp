#include "areas/netwarden/records.h"

#include "frame/values.h"
#include "jsontext/reader.h"
#include "webserve/router.h"

namespace serpiogate::netwarden_area {

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenNetInterfaceDto& record) {
  return jsontext::ObjectReader(object)
      .Read("Method", record.Method)
      .Read("Interface", record.Interface)
      .Read("Address", record.Address)
      .Read("MTU", record.MTU)
      .Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenIpv4AddressDto& record) {
  return jsontext::ObjectReader(object).Read("Address", record.Address).Read("Netmask", record.Netmask).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenIpv4Dto& record) {
  return jsontext::ObjectReader(object)
      .Read("Method", record.Method)
      .Read("Addresses", record.Addresses)
      .Read("Gateway", record.Gateway)
      .Read("Dns", record.Dns)
      .Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenSecretDto& record) {
  return jsontext::ObjectReader(object).Read("Key", record.Key).Read("Value", record.Value).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenServiceDto& record) {
  return jsontext::ObjectReader(object)
      .Read("Name", record.Name)
      .Read("Type", record.Type)
      .Read("State", record.State)
      .Read("Ethernet", record.Ethernet)
      .Read("Domains", record.Domains)
      .Read("Nameservers", record.Nameservers)
      .Read("IPv4", record.IPv4)
      .Read("Autoconnect", record.Autoconnect)
      .Read("UUID", record.UUID)
      .Read("Secrets", record.Secrets)
      .Read("LinkLocal", record.LinkLocal)
      .Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenHostnameDto& record) {
  return jsontext::ObjectReader(object).Read("Hostname", record.Hostname).Finish();
}

netwarden::Service serviceDtoToGrpcService(const NetwardenServiceDto& record) {
  netwarden::Service service;
  service.set_name(record.Name);
  service.set_type(record.Type);
  service.set_state(record.State);
  service.set_autoconnect(record.Autoconnect);
  service.set_uuid(record.UUID);
  service.set_linklocal(record.LinkLocal);
  for (const auto& domain : record.Domains) service.add_domains(domain);
  for (const auto& server : record.Nameservers) service.add_nameservers(server);
  if (record.Ethernet) {
    auto* ethernet = service.mutable_ethernet();
    ethernet->set_method(record.Ethernet->Method);
    ethernet->set_interface(record.Ethernet->Interface);
    ethernet->set_address(record.Ethernet->Address);
    ethernet->set_mtu(record.Ethernet->MTU);
  }
  if (record.IPv4) {
    auto* ipv4 = service.mutable_ipv4();
    ipv4->set_method(record.IPv4->Method);
    ipv4->set_gateway(record.IPv4->Gateway);
    for (const auto& given : record.IPv4->Addresses) {
      auto* address = ipv4->add_addresses();
      address->set_address(given.Address);
      address->set_netmask(given.Netmask);
    }
    for (const auto& server : record.IPv4->Dns) ipv4->add_dns(server);
  }
  for (const auto& given : record.Secrets) {
    auto* secret = service.add_secrets();
    secret->set_key(given.Key);
    secret->set_value(given.Value);
  }
  return service;
}

void DefineNetwardenRecords(Router& router) {
  router.Define("data.BooleanDto", kBooleanSchema);
  router.Define("data.StringResponse", kStringSchema);
  router.Define("data.NetwardenHostnameDto", R"({"type":"object","properties":{"Hostname":{"type":"string"}}})");
  router.Define("data.NetwardenServiceDto", R"({"type":"object","properties":{
    "Name":{"type":"string"},"Type":{"type":"string"},"State":{"type":"string"},
    "Ethernet":{"type":"object","properties":{"Method":{"type":"string"},"Interface":{"type":"string"},
      "Address":{"type":"string"},"MTU":{"type":"integer"}}},
    "Domains":{"type":"array","items":{"type":"string"}},"Nameservers":{"type":"array","items":{"type":"string"}},
    "IPv4":{"type":"object","properties":{"Method":{"type":"string"},
      "Addresses":{"type":"array","items":{"type":"object","properties":{
        "Address":{"type":"string"},"Netmask":{"type":"string"}}}},
      "Gateway":{"type":"string"},"Dns":{"type":"array","items":{"type":"string"}}}},
    "Autoconnect":{"type":"boolean"},"UUID":{"type":"string"},
    "Secrets":{"type":"array","items":{"type":"object","properties":{"Key":{"type":"string"},"Value":{"type":"string"}}}},
    "LinkLocal":{"type":"boolean"}}})");
  router.Define("netwarden.Services",
                R"({"type":"object","properties":{"Services":{"type":"array","items":{"type":"object"}}}})");
  router.Define("netwarden.Technologies",
                R"({"type":"object","properties":{"Technologies":{"type":"array","items":{"type":"object"}}}})");
}

}  // namespace serpiogate::netwarden_area
