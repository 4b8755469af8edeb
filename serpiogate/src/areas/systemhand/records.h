#pragma once
// The SMB share area's JSON records. The configuration carries the stored password, as the service
// returns it: this is the route the web application edits it with (it is never logged).

#include "frame/web.h"
#include <nlohmann/json_fwd.hpp>

#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::systemhand {

struct SmbStatusResponse {
  bool Mounted = false;
  std::string MountPoint;
};

struct SmbConfigurationDto {
  std::string User;
  std::string Password;
  std::string Domain;
  std::string RemotePath;
  bool AutoMount = false;
};

// Read and written alike.
using SmbConfigurationResponse = SmbConfigurationDto;

void Encode(jsontext::Writer& out, const SmbStatusResponse& record);
void Encode(jsontext::Writer& out, const SmbConfigurationDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, SmbConfigurationDto& record);

// The records' schemas in the API description.
void DefineSystemhandRecords(Router& router);

}  // namespace serpiogate::systemhand
