#pragma once
// A factory preset: the loudspeaker tuning of one output channel (equaliser filters, RMS and peak
// compressors, scalar settings), as the preset files hold it. Optional values, lists and maps tell
// a value the file lacked from a zero.
//
// Text form: every key, in the order below, indented by four spaces, no final newline; a value,
// list or map the record lacks is null, scalar keys in ascending byte order, float32 values in
// their shortest form.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace dsp {

struct HeaderBlock {
  std::string Name = {};                             // "name"
  float Guid = 0;                                    // "guid": 1000 and above marks a custom preset
  std::uint32_t Family = 0;                          // "family"
  float Rev = 0;                                     // "rev"
  float Validity = 0;                                // "validity"
  std::optional<std::vector<std::int32_t>> Linked;   // "linked"
  bool Visible = false;                              // "visible"
};

// Carried with the preset; never applied to the DSP.
struct AttributeBlock {
  float PassFrequency = 0;     // "passFrequency"
  float MaximumPower = 0;      // "maximumPower"
  float LowImpedance = 0;      // "lowImpedance"
  float HighImpedance = 0;     // "highImpedance"
  float SpeakerType = 0;       // "speakerType"
  float Sensibility = 0;       // "sensibility"
  float AdjustmentFactor = 0;  // "adjustmentFactor"
};

struct FilterBlock {
  std::optional<float> Frequency;  // "frequency"
  std::optional<float> Boost;      // "boost"
  std::optional<float> Q;          // "q"
  std::optional<float> Polarity;   // "polarity"
  std::string FilterType = {};     // "filterType"
};

struct RMSCompressorBlock {
  std::optional<float> Rmstc;      // "rmstc"
  std::optional<float> Hold;       // "hold"
  std::optional<float> Decay;      // "decay"
  std::optional<float> Threshold;  // "threshold"
};

struct PeakCompressorBlock {
  std::optional<float> Hold;       // "hold"
  std::optional<float> Decay;      // "decay"
  std::optional<float> Threshold;  // "threshold"
};

using ScalarMap = std::map<std::string, std::optional<float>>;

struct DataBlock {
  std::optional<std::vector<FilterBlock>> Filters;                  // "filters"
  std::optional<std::vector<RMSCompressorBlock>> RmsCompressors;    // "rmsCompressors"
  std::optional<std::vector<PeakCompressorBlock>> PeakCompressors;  // "peakCompressors"
  std::optional<ScalarMap> Scalars;                                 // "scalars": block name -> value
};

struct FactoryPresetStruct {
  HeaderBlock Header = {};        // "header"
  AttributeBlock Attribute = {};  // "attribute"
  DataBlock Data = {};            // "data"
};

// Exact keys first, then without regard to case; unknown keys ignored; a wrong type is an error.
basekit::Result<void> Decode(const nlohmann::json& object, HeaderBlock& header);
basekit::Result<void> Decode(const nlohmann::json& object, AttributeBlock& attribute);
basekit::Result<void> Decode(const nlohmann::json& object, FilterBlock& filter);
basekit::Result<void> Decode(const nlohmann::json& object, RMSCompressorBlock& compressor);
basekit::Result<void> Decode(const nlohmann::json& object, PeakCompressorBlock& compressor);
basekit::Result<void> Decode(const nlohmann::json& object, DataBlock& data);
basekit::Result<void> Decode(const nlohmann::json& object, FactoryPresetStruct& preset);

void Encode(jsontext::Writer& out, const HeaderBlock& header);
void Encode(jsontext::Writer& out, const AttributeBlock& attribute);
void Encode(jsontext::Writer& out, const FilterBlock& filter);
void Encode(jsontext::Writer& out, const RMSCompressorBlock& compressor);
void Encode(jsontext::Writer& out, const PeakCompressorBlock& compressor);
void Encode(jsontext::Writer& out, const DataBlock& data);
void Encode(jsontext::Writer& out, const FactoryPresetStruct& preset);

// The preset's text form; fails only for a value JSON cannot carry (NaN, infinities).
basekit::Result<std::string> FactoryPresetText(const FactoryPresetStruct& preset);

// Reads the whole file and decodes it over `preset`; the read or decoding error as it is.
basekit::Result<void> ReadFactoryPresetFile(const std::string& path, FactoryPresetStruct& preset);

}  // namespace dsp
