#pragma once
// One OSC message as the routes see it: an address (pattern) and a list of tagged arguments. From
// UDP the arguments are the OSC kinds the codec accepts; from the HTTP entry a JSON number is a
// 64-bit float, a string a string, true and false booleans, null nil, and an array or object a
// nested value that no route accepts.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace oscbridge {

struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};
struct Nil {
  bool operator==(const Nil&) const = default;
};
struct TimeTag {
  std::uint64_t value = 0;
  bool operator==(const TimeTag&) const = default;
};
// A JSON array or object of the HTTP entry, kept as its compact text.
struct Nested {
  std::string json;
  bool operator==(const Nested&) const = default;
};

// OSC tags i, h, f, d, s, b, T/F, N, t.
using Argument = std::variant<std::int32_t, std::int64_t, float, double, std::string, Blob, bool, Nil, TimeTag, Nested>;

struct Message {
  std::string address;
  std::vector<Argument> arguments;
  bool operator==(const Message&) const = default;
};

// The value as error texts show it: 5, 1.5, text, true, <nil>, [1 2], {"a":1}.
std::string FormatText(const Argument& argument);

}  // namespace oscbridge
