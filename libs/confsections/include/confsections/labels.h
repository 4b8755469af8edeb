#pragma once
// labels.json: the channel names of every routing matrix, keyed by matrix name.

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct Label {
  bool Writable = false;                 // "writable": the channel may be renamed
  std::vector<std::string> Labels = {};  // "labels": the first is the current name
  std::vector<std::string> Linked = {};  // "linked": empty, or matrix, direction, channel number
  bool Media = false;                    // "media": the channel carries the media player's audio

  bool operator==(const Label&) const = default;
};

// A channel's number is its position in its list, from 0.
struct Matrix {
  std::vector<Label> In = {};   // "in"
  std::vector<Label> Out = {};  // "out"

  bool operator==(const Matrix&) const = default;
};

// Matrix name to matrix, written in ascending byte order of the names.
using LabelsConfiguration = std::map<std::string, Matrix>;

// The labels file's form: every label with its four keys. Empty lists are written as [], since
// the labels service's shape check of the file wants "in", "out", "labels" and "linked" arrays.
void Encode(jsontext::Writer& out, const Label& label);
void Encode(jsontext::Writer& out, const Matrix& matrix);
// A device preset's form: the labels without "media", which presets never carry.
void EncodePresetLabels(jsontext::Writer& out, const LabelsConfiguration& labels);

basekit::Result<void> Decode(const nlohmann::json& object, Label& label);
basekit::Result<void> Decode(const nlohmann::json& object, Matrix& matrix);

}  // namespace confsections
