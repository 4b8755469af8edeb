#pragma once
// The system area's JSON records: the notification relayed to browsers.

#include <cstdint>
#include <string>

#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::system {

// One notification of the hub as browsers receive it: every key always written, also when empty
// or 0. Priority: 0 low, 1 mid, 2 high.
struct Notification {
  std::string MessageType;
  std::string Path;
  std::string ValueType;
  std::string Value;
  std::string Subsystem;
  std::int32_t Priority = 0;
};

void Encode(jsontext::Writer& out, const Notification& record);

// The records' schemas in the API description.
void DefineSystemRecords(Router& router);

}  // namespace serpiogate::system
