#pragma once
// The storage area's JSON records: the pairs of the store, {"Items":[]} when it is empty.

#include <string>
#include <vector>

#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::storage {

struct KeyItemResponse {
  std::string Key;
  std::string Data;
};

struct KeyItemsResponse {
  std::vector<KeyItemResponse> Items;
};

void Encode(jsontext::Writer& out, const KeyItemResponse& record);
void Encode(jsontext::Writer& out, const KeyItemsResponse& record);

// The records' schemas in the API description.
void DefineStorageRecords(Router& router);

}  // namespace serpiogate::storage
