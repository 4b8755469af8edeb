#include "confsections/network.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const WifiStruct& wifi) {
  out.BeginObject();
  out.Field("ap-name", wifi.APName);
  out.Field("ap-pwd", wifi.APPassword);
  out.Field("ap-status", wifi.APStatus);
  out.Field("method", wifi.Method);
  out.Field("power", wifi.Power);
  out.Field("prefix", wifi.Prefix);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, WifiStruct& wifi) {
  jsontext::ObjectReader in(object);
  in.Read("ap-name", wifi.APName)
      .Read("ap-pwd", wifi.APPassword)
      .Read("ap-status", wifi.APStatus)
      .Read("method", wifi.Method)
      .Read("power", wifi.Power)
      .Read("prefix", wifi.Prefix);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const EthernetStruct& ethernet) {
  out.BeginObject();
  out.Field("method", ethernet.Method);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, EthernetStruct& ethernet) {
  jsontext::ObjectReader in(object);
  in.Read("method", ethernet.Method);
  return in.Finish();
}

}  // namespace confsections
