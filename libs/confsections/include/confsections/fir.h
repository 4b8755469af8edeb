#pragma once
// fir.json: the FIR filters, one per slot in list order.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct FirFilter {
  std::int32_t TapsNumber = 0;   // "tapsNumber"
  std::vector<float> Taps = {};  // "taps": the coefficients; written as null when empty
  std::string Name = {};         // "name"
  std::int64_t Slot = 0;         // "Slot": as stored; the position in the list is the slot programmed

  bool operator==(const FirFilter&) const = default;
};

using FirSection = std::vector<FirFilter>;

void Encode(jsontext::Writer& out, const FirFilter& filter);
basekit::Result<void> Decode(const nlohmann::json& object, FirFilter& filter);

}  // namespace confsections
