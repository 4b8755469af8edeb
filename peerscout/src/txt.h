#pragma once
// What a device advertises in the first string of its TXT record: a JSON object with its model,
// software version, serial number and channel counts.

#include <cstdint>
#include <optional>
#include <string>

namespace peerscout {

struct TxtData {
  std::string model;
  std::string osversion;
  std::string serial;
  int32_t in = 4;
  int32_t out = 4;

  bool operator==(const TxtData&) const = default;
};

// The data of `first`, the first TXT string of a resolution (none when the record has none). Keys
// are matched without regard to case and unknown keys are ignored; absent keys keep the defaults.
// A string that is not a JSON object of these types gives the defaults whole, whatever was read
// before the fault.
TxtData ParseTxt(const std::optional<std::string>& first);

}  // namespace peerscout
