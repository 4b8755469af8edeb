#include "confsections/firmware.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const DSPStruct& dsp) {
  out.BeginObject();
  out.Field("default-fw", dsp.DefaultFW);
  out.Field("programmed", dsp.Programmed);
  out.Field("programming-date", dsp.ProgrammingDate);
  out.Field("onboard-version", dsp.OnboardVersion);
  out.Field("onboard-file-name", dsp.OnboardFilename);
  out.Field("default-preset-dsp", dsp.DefaultPresetDSP);
  out.Field("onboard-preset-dsp", dsp.OnboardPresetDSP);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, DSPStruct& dsp) {
  jsontext::ObjectReader in(object);
  in.Read("default-fw", dsp.DefaultFW)
      .Read("programmed", dsp.Programmed)
      .Read("programming-date", dsp.ProgrammingDate)
      .Read("onboard-version", dsp.OnboardVersion)
      .Read("onboard-file-name", dsp.OnboardFilename)
      .Read("default-preset-dsp", dsp.DefaultPresetDSP)
      .Read("onboard-preset-dsp", dsp.OnboardPresetDSP);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const MicroStruct& micro) {
  out.BeginObject();
  out.Field("default-fw", micro.DefaultFW);
  out.Field("programmed", micro.Programmed);
  out.Field("programming-date", micro.ProgrammingDate);
  out.Field("onboard-version", micro.OnboardVersion);
  out.Field("onboard-fw", micro.OnboardFW);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, MicroStruct& micro) {
  jsontext::ObjectReader in(object);
  in.Read("default-fw", micro.DefaultFW)
      .Read("programmed", micro.Programmed)
      .Read("programming-date", micro.ProgrammingDate)
      .Read("onboard-version", micro.OnboardVersion)
      .Read("onboard-fw", micro.OnboardFW);
  return in.Finish();
}

}  // namespace confsections
