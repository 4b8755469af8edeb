#pragma once
// The security area's JSON records: the request bodies of both route forms and the legacy answer.

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::security {

struct SecuritySetLockLegacyDto {
  std::string PasswordHash;
  bool Status = false;
};
struct SecurityChangePasswordLegacyDto {
  std::string CurrentHash;
  std::string NextHash;
};
struct SecuritySetLockDto {
  std::string Hash;
  bool Lock = false;
};
struct SecurityChangePasswordDto {
  std::string Hash;
  std::string NextHash;
};

// The legacy routes' answer: {"Result": ...}.
struct LegacyResult {
  bool Result = false;
};

basekit::Result<void> Decode(const nlohmann::json& object, SecuritySetLockLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, SecurityChangePasswordLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, SecuritySetLockDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, SecurityChangePasswordDto& record);
void Encode(jsontext::Writer& out, const LegacyResult& record);

// The records' schemas in the API description.
void DefineSecurityRecords(Router& router);

}  // namespace serpiogate::security
