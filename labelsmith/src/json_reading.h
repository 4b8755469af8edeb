#pragma once
// The two reads of JSON text that labelsmith makes without decoding a whole record: the shape check
// of a labels file and the text of one top-level key (the DSP project's name in dsp.json, the mode
// in a player notification). Both parse strictly: text that is not one whole JSON value has no
// shape and no keys.

#include <optional>
#include <string>
#include <string_view>

namespace labelsmith {

// True when the text has the shape of a labels file, checked member by member in file order:
//   - it is one JSON value with at least one member (a key of an object, an element of an array; a
//     lone scalar counts as one);
//   - every member has the keys "in" and "out", both arrays;
//   - every element of those arrays has the keys "writable", "labels" and "linked", the last two
//     arrays. The type of "writable" and the key "media" are not looked at.
// Keys are matched exactly here; the load that follows matches them as every section reader does.
bool ValidateLabelsSchema(std::string_view text);

// The text of the top-level key of a JSON object, matched exactly: a string without its quotes,
// null as the empty text, any other value in its JSON text. Nothing when the text is not a JSON
// object or lacks the key.
std::optional<std::string> TopLevelKeyText(std::string_view text, std::string_view key);

}  // namespace labelsmith
