#pragma once
// The channel-label area's JSON records: the labels of a matrix's inputs and outputs. Labels and
// Linked are lists, [] when empty; the service's media flag is not shown.

#include <string>
#include <vector>

namespace jsontext {
class Writer;
}

#include "frame/web.h"

namespace serpiogate::labels {

struct LabelResponse {
  bool Writable = false;
  std::vector<std::string> Labels;
  std::vector<std::string> Linked;
};

struct MatrixResponse {
  std::string Name;
  std::vector<LabelResponse> In;
  std::vector<LabelResponse> Out;
};

void Encode(jsontext::Writer& out, const LabelResponse& record);
void Encode(jsontext::Writer& out, const MatrixResponse& record);

// The records' schemas in the API description.
void DefineLabelRecords(Router& router);

}  // namespace serpiogate::labels
