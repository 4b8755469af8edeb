#include "confsections/bluetooth.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const BluetoothStruct& bt) {
  out.BeginObject();
  out.Field("alias", bt.Alias);
  out.Field("discoverable-on-boot", bt.DiscoverableOnBoot);
  out.Field("pairable-on-boot", bt.PairableOnBoot);
  out.Field("power-on-boot", bt.PowerOnBoot);
  out.Field("password", bt.Password);
  out.Field("alwaysDiscoverable", bt.AlwaysDiscoverable);
  out.Field("securePairing", bt.SecurePairing);
  out.EndObject();
}

void EncodeBluetoothFile(jsontext::Writer& out, const BluetoothStruct& bt) {
  out.BeginObject();
  out.Field("power-on-boot", bt.PowerOnBoot);
  out.Field("alias", bt.Alias);
  out.Field("discoverable-on-boot", bt.DiscoverableOnBoot);
  out.Field("pairable-on-boot", bt.PairableOnBoot);
  out.Field("password", bt.Password);
  out.Field("alwaysDiscoverable", bt.AlwaysDiscoverable);
  out.Field("securePairing", bt.SecurePairing);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, BluetoothStruct& bt) {
  jsontext::ObjectReader in(object);
  in.Read("alias", bt.Alias)
      .Read("discoverable-on-boot", bt.DiscoverableOnBoot)
      .Read("pairable-on-boot", bt.PairableOnBoot)
      .Read("power-on-boot", bt.PowerOnBoot)
      .Read("password", bt.Password)
      .Read("alwaysDiscoverable", bt.AlwaysDiscoverable)
      .Read("securePairing", bt.SecurePairing);
  return in.Finish();
}

}  // namespace confsections
