#pragma once
// The update area's JSON records.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::mender {

// The firmware to install. A key that is absent or null leaves that one unset; the empty text is
// set. With both set those versions are installed, else the latest.
struct FirmwareInstallDto {
  std::optional<std::string> Micro;
  std::optional<std::string> DSP;
};

struct SystemVersionResponse {
  std::string OsVersion;
  std::string MicroVersion;
  std::string DSPVersion;
};

struct CanUpdateResponse {
  bool CanUpdate = false;
};

struct DownloadInfoResponse {
  std::int32_t Size = 0;
};

struct MenderTokenResponse {
  std::string Token;
  std::string Created;
};

struct MenderStatusResponse {
  std::string Domain;
  MenderTokenResponse Token;
  bool Authenticated = false;
  SystemVersionResponse Version;
  bool Updating = false;
};

struct VersionSizeResponse {
  std::string Version;
  std::int32_t Size = 0;
};

void Encode(jsontext::Writer& out, const SystemVersionResponse& record);
void Encode(jsontext::Writer& out, const CanUpdateResponse& record);
void Encode(jsontext::Writer& out, const DownloadInfoResponse& record);
void Encode(jsontext::Writer& out, const MenderTokenResponse& record);
void Encode(jsontext::Writer& out, const MenderStatusResponse& record);
void Encode(jsontext::Writer& out, const VersionSizeResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, FirmwareInstallDto& record);

// The records' schemas in the API description.
void DefineMenderRecords(Router& router);

}  // namespace serpiogate::mender
