#include "confsections/groups.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const FilterBlock& block) {
  out.BeginObject();
  out.Field("Freq", block.Freq);
  out.Field("Boost", block.Boost);
  out.Field("Q", block.Q);
  out.Field("Type", block.Type);
  out.Field("Bypass", block.Bypass);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, FilterBlock& block) {
  jsontext::ObjectReader in(object);
  in.Read("Freq", block.Freq)
      .Read("Boost", block.Boost)
      .Read("Q", block.Q)
      .Read("Type", block.Type)
      .Read("Bypass", block.Bypass);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const SingleGroup& group) {
  constexpr auto kNull = jsontext::Empty::kNull;
  out.BeginObject();
  out.Field("Slot", group.Slot);
  out.Field("Name", group.Name);
  out.Field("Id", group.Id);
  out.Field("Volume", group.Volume);
  out.Field("Delay", group.Delay);
  out.Field("Type", group.Type);
  out.Field("Version", group.Version);
  out.Field("Channels", group.Channels, kNull);
  out.Field("Mute", group.Mute, kNull);
  out.Field("Polarity", group.Polarity, kNull);
  out.Key("Filters");
  if (group.Filters.empty()) {
    out.Null();
  } else {
    out.BeginArray();
    for (const auto& map : group.Filters) out.Put(map, kNull);
    out.EndArray();
  }
  out.Field("FiltersParameters", group.FiltersParameters, kNull);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, SingleGroup& group) {
  jsontext::ObjectReader in(object);
  in.Read("Slot", group.Slot)
      .Read("Name", group.Name)
      .Read("Id", group.Id)
      .Read("Volume", group.Volume)
      .Read("Delay", group.Delay)
      .Read("Type", group.Type)
      .Read("Version", group.Version)
      .Read("Channels", group.Channels)
      .Read("Mute", group.Mute)
      .Read("Polarity", group.Polarity)
      .Read("Filters", group.Filters)
      .Read("FiltersParameters", group.FiltersParameters);
  return in.Finish();
}

}  // namespace confsections
