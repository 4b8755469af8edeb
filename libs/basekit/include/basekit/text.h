#pragma once
// Small text helpers that many programs need. All case handling is ASCII only: the keys, names and
// words compared in this system are ASCII.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace basekit {

// Without leading and trailing blanks, tabs, line ends, vertical tabs and form feeds.
std::string_view Trim(std::string_view text);

// The pieces between the separators: Split("a,,b", ",") is {"a", "", "b"}, Split("", ",") is {""}.
// An empty separator gives the whole text as the only piece.
std::vector<std::string> Split(std::string_view text, std::string_view separator);

std::string Join(const std::vector<std::string>& pieces, std::string_view separator);

// True when a and b are equal without regard to ASCII case ("Groups" and "GROUPS").
bool EqualFold(std::string_view a, std::string_view b);

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// The DSP's name of a 1-based channel: ChannelKey(1) is "CHL001", ChannelKey(10) is "CHL010".
std::string ChannelKey(int channel);

// Whether `text` is a channel key as the DSP names them: "CHL" and three digits, nothing else.
bool IsChannelKey(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A decimal integer with an optional sign and nothing else around it, failing with the texts users
// already know from the rest of the system: strconv.Atoi: parsing "12a": invalid syntax (or: value
// out of range).
Result<std::int64_t> ParseInt(std::string_view text);

// A truth value as the daemons write it: "1", "t", "T", "TRUE", "true", "True" or "0", "f", "F",
// "FALSE", "false", "False"; anything else fails with strconv.ParseBool: parsing "x": invalid syntax.
Result<bool> ParseBool(std::string_view text);

}  // namespace basekit
