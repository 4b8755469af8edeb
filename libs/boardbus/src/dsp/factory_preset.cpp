#include "boardbus/dsp/factory_preset.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"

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

}  // namespace dsp
