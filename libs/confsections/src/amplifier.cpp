#include "confsections/amplifier.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const AmplifierStruct& a) {
  out.BeginObject();
  out.Field("platform", a.Plaform);
  out.Field("board-id", a.BoardId);
  out.Field("dsp-board", a.DSPBoard);
  out.Field("family", a.Family);
  out.Field("has-aes", a.HasAES);
  out.Field("has-fir", a.HasFIR);
  out.Field("has-led", a.HasLED);
  out.Field("has-v1000", a.HasV1000);
  out.Field("hostname", a.Hostname);
  out.Field("impedance", a.Impedance);
  out.Field("in-channels", a.InChannels);
  out.Field("last-editor", a.LastEditor);
  out.Field("model", a.Model);
  out.Field("model-id", a.ModelId);
  out.Field("module1", a.Module1);
  out.Field("module2", a.Module2);
  out.Field("out-channels", a.OutChanels);
  out.Field("power", a.Power);
  out.Field("serial", a.Serial);
  out.Field("can-parallel", a.CanParallel);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, AmplifierStruct& a) {
  jsontext::ObjectReader in(object);
  in.Read("platform", a.Plaform)
      .Read("board-id", a.BoardId)
      .Read("dsp-board", a.DSPBoard)
      .Read("family", a.Family)
      .Read("has-aes", a.HasAES)
      .Read("has-fir", a.HasFIR)
      .Read("has-led", a.HasLED)
      .Read("has-v1000", a.HasV1000)
      .Read("hostname", a.Hostname)
      .Read("impedance", a.Impedance)
      .Read("in-channels", a.InChannels)
      .Read("last-editor", a.LastEditor)
      .Read("model", a.Model)
      .Read("model-id", a.ModelId)
      .Read("module1", a.Module1)
      .Read("module2", a.Module2)
      .Read("out-channels", a.OutChanels)
      .Read("power", a.Power)
      .Read("serial", a.Serial)
      .Read("can-parallel", a.CanParallel);
  return in.Finish();
}

}  // namespace confsections
