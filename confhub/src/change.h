#pragma once
// The change notification made from one step of a section's comparison.

#include <string>
#include <string_view>
#include <vector>

#include "src/diff.h"

namespace basekit {
class Logger;
}

namespace confhub {

// What a change notification carries besides its fixed fields ("configuration", "NOTIFICATOR",
// MID); the host name is put in front of the path later, on the way to the queue.
struct Change {
  std::string path;        // the section, then the keys and indexes down to the value, joined by dots
  std::string value_type;  // "bool", "float", "string", "array", or empty for an object
  std::string value;
};

// For a step with both an old and a new value. The value is typed by the kind of the old value; a
// boolean, number or string that became a value of another kind is typed by the new value's kind
// instead, so that the value always reads as its type says. Numbers of section files are reals:
// "float" with six digits after the point. A secret keeps its path and type and gets an empty value;
// the secrets a list or an object holds inside are emptied (WithoutSecrets).
// Logs at info "Changed <path>, new value : <value>", the value of a secret left out.
Change MakeChange(std::string_view section, const Operation& operation, basekit::Logger& log);

// The changes between two texts of a section that parsed, in the order of the comparison. Only a
// step with both an old and a new value makes a change; every other step (a key or element added or
// removed, a value from or to null) is logged at warning "Cannot get differences (nil) from section
// <name>, skipping : <step as a JSON Patch operation>", its secrets emptied, and makes none.
std::vector<Change> SectionChanges(std::string_view section, const nlohmann::json& before, const nlohmann::json& after,
                                   basekit::Logger& log);

// A parsed value as the system's logs show it: a text as itself, a number in its shortest form,
// true or false, a list as [a b], an object as map[key:value] with sorted keys, null as <nil>.
std::string ValueText(const nlohmann::json& value);

}  // namespace confhub
