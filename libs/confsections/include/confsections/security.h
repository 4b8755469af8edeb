#pragma once
// security.json: the web API's soft lock.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct SecurityConfiguration {
  bool SoftLock = false;                  // "softLock": the soft lock is engaged
  std::string SoftLockPasswordHash = {};  // "softLockPasswordHash" (a secret: never log it)
  std::vector<std::string> Tokens = {};   // "tokens": kept as read; written as null when empty

  bool operator==(const SecurityConfiguration&) const = default;
};

void Encode(jsontext::Writer& out, const SecurityConfiguration& security);
basekit::Result<void> Decode(const nlohmann::json& object, SecurityConfiguration& security);

}  // namespace confsections
