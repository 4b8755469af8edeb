#pragma once
// groups.json: the DSP channel groups, a list whose position is the group's slot.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

// One band of a group's equaliser.
struct FilterBlock {
  std::int32_t Freq = 0;    // "Freq"
  float Boost = 0;          // "Boost"
  float Q = 0;              // "Q"
  std::int32_t Type = 0;    // "Type": filter type number
  std::int32_t Bypass = 0;  // "Bypass": non-zero when the band is bypassed

  bool operator==(const FilterBlock&) const = default;
};

// The hardware daemon takes groups of 8 channels, 8 filter maps of 8 entries and 8 filter
// records; the file itself may hold other counts, and they are kept as read.
struct SingleGroup {
  std::int32_t Slot = 0;                    // "Slot": as stored; the position in the list is the slot written
  std::string Name = {};                    // "Name"
  std::string Id = {};                      // "Id"
  float Volume = 0;                         // "Volume"
  std::int32_t Delay = 0;                   // "Delay"
  std::int32_t Type = 0;                    // "Type": 0 input group, 1 output group
  std::string Version = {};                 // "Version"
  std::vector<std::int32_t> Channels = {};  // "Channels"
  std::vector<std::int32_t> Mute = {};      // "Mute"
  std::vector<std::int32_t> Polarity = {};  // "Polarity"
  std::vector<std::vector<std::int32_t>> Filters = {};  // "Filters": the filter map
  std::vector<FilterBlock> FiltersParameters = {};      // "FiltersParameters"

  bool operator==(const SingleGroup&) const = default;
};

using GroupsSection = std::vector<SingleGroup>;

void Encode(jsontext::Writer& out, const FilterBlock& block);
basekit::Result<void> Decode(const nlohmann::json& object, FilterBlock& block);
// An empty list member is written as null, as a group that never had the list is.
void Encode(jsontext::Writer& out, const SingleGroup& group);
basekit::Result<void> Decode(const nlohmann::json& object, SingleGroup& group);

}  // namespace confsections
