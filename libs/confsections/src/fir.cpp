#include "confsections/fir.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const FirFilter& filter) {
  out.BeginObject();
  out.Field("tapsNumber", filter.TapsNumber);
  out.Field("taps", filter.Taps, jsontext::Empty::kNull);
  out.Field("name", filter.Name);
  out.Field("Slot", filter.Slot);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, FirFilter& filter) {
  jsontext::ObjectReader in(object);
  in.Read("tapsNumber", filter.TapsNumber)
      .Read("taps", filter.Taps)
      .Read("name", filter.Name)
      .Read("Slot", filter.Slot);
  return in.Finish();
}

}  // namespace confsections
