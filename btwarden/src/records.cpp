#include "src/records.h"

#include "jsontext/writer.h"

namespace btwarden {
namespace {

std::string Finished(jsontext::Writer& out) { return out.Finish().value_or(""); }

std::string DeviceEventJson(std::string_view flag, bool value, const std::string& device, const std::string& mac) {
  jsontext::Writer out;
  out.BeginObject();
  out.Field(flag, value);
  out.Field("device", device);
  out.Field("mac", mac);
  out.EndObject();
  return Finished(out);
}

}  // namespace

std::string StatusJson(const Status& s) {
  jsontext::Writer out;
  out.BeginObject();
  out.Field("Name", s.Name);
  out.Field("Mac", s.Mac);
  out.Field("Powered", s.Powered);
  out.Field("Pairable", s.Pairable);
  out.Field("Discoverable", s.Discoverable);
  out.Field("Alias", s.Alias);
  out.Field("IsDongle", s.IsDongle);
  out.Field("AlwaysDiscoverable", s.AlwaysDiscoverable);
  out.Field("SecurePairing", s.SecurePairing);
  out.Field("Password", s.Password);
  out.Field("DiscoverableTimeout", s.DiscoverableTimeout);
  out.EndObject();
  return Finished(out);
}

std::string DiscoverableJson(const std::string& time, int countdown) {
  jsontext::Writer out;
  out.BeginObject();
  out.Field("time", time);
  out.Field("countdown", countdown);
  out.EndObject();
  return Finished(out);
}

std::string PairingJson(bool paired, const std::string& device, const std::string& mac) {
  return DeviceEventJson("paired", paired, device, mac);
}

std::string ConnectionJson(bool connected, const std::string& device, const std::string& mac) {
  return DeviceEventJson("connected", connected, device, mac);
}

Notice AdapterChange(Status status) {
  status.Password.clear();
  return {.Hostname = "", .MessageType = "adapterchange", .Content = StatusJson(status)};
}

}  // namespace btwarden
