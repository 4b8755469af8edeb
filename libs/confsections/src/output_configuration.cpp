#include "confsections/output_configuration.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const OutputConfigurationStruct& o) {
  out.BeginObject();
  out.Field("balancing", o.Balancing);
  out.Field("guid", o.GUID);
  out.Field("match", o.Match);
  out.Field("match-guid", o.MatchGUID);
  out.Field("match-qty", o.MatchQty);
  out.Field("preset", o.Preset);
  out.Field("qty", o.Qty);
  out.Field("speaker-impedance", o.SpeakerImpedance);
  out.Field("multi", o.Multi);
  out.Field("disabled", o.Disabled);
  out.Field("state", o.State);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, OutputConfigurationStruct& o) {
  jsontext::ObjectReader in(object);
  in.Read("balancing", o.Balancing)
      .Read("guid", o.GUID)
      .Read("match", o.Match)
      .Read("match-guid", o.MatchGUID)
      .Read("match-qty", o.MatchQty)
      .Read("preset", o.Preset)
      .Read("qty", o.Qty)
      .Read("speaker-impedance", o.SpeakerImpedance)
      .Read("multi", o.Multi)
      .Read("disabled", o.Disabled)
      .Read("state", o.State);
  return in.Finish();
}

}  // namespace confsections
