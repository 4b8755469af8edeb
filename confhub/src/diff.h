#pragma once
// The structural comparison of two JSON documents that change notifications are made from.
//
// Each step says how one value differs: "add", "remove" or "replace", at a JSON Pointer path
// ("" for the whole document, "/" before each key or index, "~" in a key written "~0" and "/" as
// "~1", "-" for an element appended to an array), with the old and the new value. A value that is
// absent or null is left empty, so that only a step with both values names a value changed in place.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace confhub {

struct Operation {
  std::string kind;  // "add", "remove" or "replace"
  std::string path;  // JSON Pointer
  std::shared_ptr<const nlohmann::json> old_value;  // empty when absent or null
  std::shared_ptr<const nlohmann::json> new_value;  // empty when absent or null
};

// The steps from `before` to `after`, in this order:
//   - deeply equal values give nothing (numbers compare as double-precision reals);
//   - objects: the keys of both in byte order; a key in both is compared below it, a key only in
//     `before` gives "remove", a key only in `after` gives "add";
//   - arrays of lengths a and b, n = min(a, b): first a "remove" at "/n" (the same index each time)
//     for every old element from n on, then the elements 0..n-1 compared at their indexes, then an
//     "add" at "/-" for every new element from n on;
//   - two strings, numbers or booleans: "replace";
//   - values of different kinds, or null on either side: "replace", but "add" at the whole document.
std::vector<Operation> Compare(const nlohmann::json& before, const nlohmann::json& after);

// A key as it stands in a JSON Pointer: "~" becomes "~0", "/" becomes "~1".
std::string EscapePointerKey(const std::string& key);

// The step as a JSON Patch operation object, compact: "op", "path", and "value" when it has a new
// value. With `hide_value` the value is written as "" (for secrets, which are never logged); the
// secrets a value holds inside are emptied in any case.
std::string PatchText(const Operation& operation, bool hide_value);

}  // namespace confhub
