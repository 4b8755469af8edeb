#include "boardbus/dsp/factory_preset.h"

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace dsp {

basekit::Result<void> Decode(const nlohmann::json& object, HeaderBlock& header) {
  jsontext::ObjectReader in(object);
  in.Read("name", header.Name);
  in.Read("guid", header.Guid);
  in.Read("family", header.Family);
  in.Read("rev", header.Rev);
  in.Read("validity", header.Validity);
  in.Read("linked", header.Linked);
  in.Read("visible", header.Visible);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, AttributeBlock& attribute) {
  jsontext::ObjectReader in(object);
  in.Read("passFrequency", attribute.PassFrequency);
  in.Read("maximumPower", attribute.MaximumPower);
  in.Read("lowImpedance", attribute.LowImpedance);
  in.Read("highImpedance", attribute.HighImpedance);
  in.Read("speakerType", attribute.SpeakerType);
  in.Read("sensibility", attribute.Sensibility);
  in.Read("adjustmentFactor", attribute.AdjustmentFactor);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, FilterBlock& filter) {
  jsontext::ObjectReader in(object);
  in.Read("frequency", filter.Frequency);
  in.Read("boost", filter.Boost);
  in.Read("q", filter.Q);
  in.Read("polarity", filter.Polarity);
  in.Read("filterType", filter.FilterType);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, RMSCompressorBlock& compressor) {
  jsontext::ObjectReader in(object);
  in.Read("rmstc", compressor.Rmstc);
  in.Read("hold", compressor.Hold);
  in.Read("decay", compressor.Decay);
  in.Read("threshold", compressor.Threshold);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PeakCompressorBlock& compressor) {
  jsontext::ObjectReader in(object);
  in.Read("hold", compressor.Hold);
  in.Read("decay", compressor.Decay);
  in.Read("threshold", compressor.Threshold);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, DataBlock& data) {
  jsontext::ObjectReader in(object);
  in.Read("filters", data.Filters);
  in.Read("rmsCompressors", data.RmsCompressors);
  in.Read("peakCompressors", data.PeakCompressors);
  in.Read("scalars", data.Scalars);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, FactoryPresetStruct& preset) {
  jsontext::ObjectReader in(object);
  in.Read("header", preset.Header);
  in.Read("attribute", preset.Attribute);
  in.Read("data", preset.Data);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const HeaderBlock& header) {
  out.BeginObject();
  out.Field("name", header.Name);
  out.Field("guid", header.Guid);
  out.Field("family", header.Family);
  out.Field("rev", header.Rev);
  out.Field("validity", header.Validity);
  out.Field("linked", header.Linked);
  out.Field("visible", header.Visible);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const AttributeBlock& attribute) {
  out.BeginObject();
  out.Field("passFrequency", attribute.PassFrequency);
  out.Field("maximumPower", attribute.MaximumPower);
  out.Field("lowImpedance", attribute.LowImpedance);
  out.Field("highImpedance", attribute.HighImpedance);
  out.Field("speakerType", attribute.SpeakerType);
  out.Field("sensibility", attribute.Sensibility);
  out.Field("adjustmentFactor", attribute.AdjustmentFactor);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FilterBlock& filter) {
  out.BeginObject();
  out.Field("frequency", filter.Frequency);
  out.Field("boost", filter.Boost);
  out.Field("q", filter.Q);
  out.Field("polarity", filter.Polarity);
  out.Field("filterType", filter.FilterType);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const RMSCompressorBlock& compressor) {
  out.BeginObject();
  out.Field("rmstc", compressor.Rmstc);
  out.Field("hold", compressor.Hold);
  out.Field("decay", compressor.Decay);
  out.Field("threshold", compressor.Threshold);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PeakCompressorBlock& compressor) {
  out.BeginObject();
  out.Field("hold", compressor.Hold);
  out.Field("decay", compressor.Decay);
  out.Field("threshold", compressor.Threshold);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const DataBlock& data) {
  out.BeginObject();
  out.Field("filters", data.Filters);
  out.Field("rmsCompressors", data.RmsCompressors);
  out.Field("peakCompressors", data.PeakCompressors);
  out.Field("scalars", data.Scalars);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPresetStruct& preset) {
  out.BeginObject();
  out.Field("header", preset.Header);
  out.Field("attribute", preset.Attribute);
  out.Field("data", preset.Data);
  out.EndObject();
}

basekit::Result<std::string> FactoryPresetText(const FactoryPresetStruct& preset) {
  return jsontext::Marshal(preset, {.indent = jsontext::Indent::kFourSpaces});
}

basekit::Result<void> ReadFactoryPresetFile(const std::string& path, FactoryPresetStruct& preset) {
  auto text = basekit::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  return jsontext::Unmarshal(*text, preset);
}

}  // namespace dsp
