#include "confsections/security.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const SecurityConfiguration& security) {
  out.BeginObject();
  out.Field("softLock", security.SoftLock);
  out.Field("softLockPasswordHash", security.SoftLockPasswordHash);
  out.Field("tokens", security.Tokens, jsontext::Empty::kNull);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, SecurityConfiguration& security) {
  jsontext::ObjectReader in(object);
  in.Read("softLock", security.SoftLock)
      .Read("softLockPasswordHash", security.SoftLockPasswordHash)
      .Read("tokens", security.Tokens);
  return in.Finish();
}

}  // namespace confsections
