#pragma once
// The NDI area's JSON records.

#include <optional>
#include <string>
#include <vector>

#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::ndi {

struct NdiSourceResponse {
  std::string Ip;
  std::string Id;  // the source's identifier, as Connect takes it
  std::string Name;
};

struct NdiStatusResponse {
  bool Running = false;
  bool Find = false;
  bool Connected = false;
  std::vector<NdiSourceResponse> AvailableSources;  // [] when the streamer sees none
  std::optional<NdiSourceResponse> ConnectedSource;  // null when it reports none
};

void Encode(jsontext::Writer& out, const NdiSourceResponse& record);
void Encode(jsontext::Writer& out, const NdiStatusResponse& record);

// The records' schemas in the API description.
void DefineNdiRecords(Router& router);

}  // namespace serpiogate::ndi
