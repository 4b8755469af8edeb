#pragma once
// Percent-decoding of request targets and the query string.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webserve {

// The path and the raw query of a request target: "/a/b?x=1" gives "/a/b" and "x=1". An
// absolute target ("http://host/a") gives its path; a target with no path gives "/".
std::pair<std::string, std::string> SplitTarget(std::string_view target);

// %XX escapes decoded; nullopt when an escape is malformed. '+' stays a '+'.
std::optional<std::string> PathUnescape(std::string_view text);

// As PathUnescape, and '+' is a blank (the form encoding of queries).
std::optional<std::string> QueryUnescape(std::string_view text);

// The name=value pairs of a raw query in order, decoded. Pairs that cannot be decoded, or that
// hold a ';', are left out.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw);

}  // namespace webserve
