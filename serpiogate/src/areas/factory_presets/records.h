#pragma once
// The factory-preset area's JSON records: the first form's daemon reply, and the second form's
// typed list (every key always written, in this order, lists [] when empty).

#include "frame/web.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace serpiogate {
}  // namespace serpiogate

namespace serpiogate::factory_presets {

// The hardware daemon's reply as the first form hands it on: each key left out when empty.
struct GenericResponse {
  std::string Type;
  std::string Result;
};

struct FactoryPresetHeaderResponse {
  std::vector<std::int32_t> Linked;
  std::string Name;
  std::int32_t Guid = 0;
  std::int32_t Family = 0;
  std::int32_t Rev = 0;
  std::int32_t Validity = 0;
  bool Visible = false;
  std::int32_t maxQty = 0;  // "maxQty": the one key of these records in lower camel case
};

struct FactoryPresetAttributeResponse {
  std::int32_t PassFrequency = 0;
  std::int32_t MaximumPower = 0;
  std::int32_t LowImpedance = 0;
  std::int32_t HighImpedance = 0;
  std::int32_t SpeakerType = 0;
  std::int32_t Sensibility = 0;
  std::int32_t AdjustmentFactor = 0;
};

struct FactoryPresetResponse {
  FactoryPresetHeaderResponse Header;
  FactoryPresetAttributeResponse Attribute;
};

struct FactoryPresetFamilyResponse {
  std::string Name;
  std::int32_t Id = 0;
  std::int32_t Parent = 0;
};

struct FactoryPresetsResponse {
  std::vector<FactoryPresetResponse> Metadata;
  std::vector<FactoryPresetFamilyResponse> Families;
};

void Encode(jsontext::Writer& out, const GenericResponse& record);
void Encode(jsontext::Writer& out, const FactoryPresetHeaderResponse& record);
void Encode(jsontext::Writer& out, const FactoryPresetAttributeResponse& record);
void Encode(jsontext::Writer& out, const FactoryPresetResponse& record);
void Encode(jsontext::Writer& out, const FactoryPresetFamilyResponse& record);
void Encode(jsontext::Writer& out, const FactoryPresetsResponse& record);

// The hardware daemon writes the file a save names, so the name must stay a plain file name in its
// folder: no "/", no "..", no leading "-" or ".", no control character. The error says why it is
// refused.
basekit::Result<void> CheckPresetFileName(std::string_view name);

// The channel a save reads from: a channel key ("CHL001"), since the daemon builds paths with it.
basekit::Result<void> CheckChannelKey(std::string_view channel);

// The records' schemas in the API description, with those of the daemon's replies.
void DefineFactoryPresetRecords(Router& router);

}  // namespace serpiogate::factory_presets
