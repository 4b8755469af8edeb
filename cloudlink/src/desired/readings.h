#pragma once
// How the desired half of the shadow is read: each value the cloud sends is taken in the form its
// path needs, whatever JSON type it came as, and the commands are sorted out of their object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "basekit/error.h"

namespace cloudlink {

// Members keep the order of the text: several commands of one message run in that order.
using DesiredJson = nlohmann::ordered_json;

// The desired text as JSON; a value nested deeper than jsontext's limit is left out, so that no
// message can exhaust the stack of the code that walks it.
basekit::Result<DesiredJson> ParseDesired(std::string_view text);

// The value at `path` when every key on the way exists, whatever the value (null included).
const DesiredJson* At(const DesiredJson& root, std::initializer_list<const char*> path);

// True for JSON true, a non-zero number, or a text meaning true ("1", "t", "T", "TRUE", "true",
// "True"); false for anything else.
bool ReadBool(const DesiredJson& value);
// A number with its fraction dropped (held within 64 bits), or a text of decimal digits with an
// optional sign; 0 for anything else.
std::int64_t ReadInt(const DesiredJson& value);
// A number, or a text that reads whole as one; 0 for anything else.
double ReadNumber(const DesiredJson& value);
// A string unchanged, or the JSON text of any other value.
std::string ReadText(const DesiredJson& value);

// One member of `commands`, as its content asks.
struct CommandRequest {
  enum class Kind {
    kAcknowledge,  // null: the cloud took note of the result
    kSchedule,     // `parms` holds an array: run it with these parameters
    kUnreadable,   // anything else
  };
  std::string name = {};
  Kind kind = Kind::kUnreadable;
  std::vector<std::string> parms = {};  // the text of each element, in order

  bool operator==(const CommandRequest&) const = default;
};

// The members of a `commands` object in the order of the text; nothing when it is not an object.
std::vector<CommandRequest> DecodeCommands(const DesiredJson& commands);

}  // namespace cloudlink
