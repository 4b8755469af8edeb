// The structural comparison: which steps two documents give, in which order, at which paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/diff.h"

namespace confhub {
namespace {

// "kind path old new", an absent value written as "-".
std::string Describe(const Operation& operation) {
  // A missing pointer prints as "-". In the table below a JSON null prints the same way, so a
  // value that became null reads "replace /a 1 -".
  const auto text = [](const std::shared_ptr<const nlohmann::json>& value) { return value ? value->dump() : "-"; };
  return operation.kind + " " + (operation.path.empty() ? "''" : operation.path) + " " + text(operation.old_value) +
         " " + text(operation.new_value);
}

// Two JSON texts and the steps that lead from the first to the second, each in the form that
// Describe() writes; their order is part of the expectation.
struct Case {
  const char* name;
  const char* before;
  const char* after;
  std::vector<std::string> steps;
};

// An added element has the path "/-", the end of the array. A removed one keeps the same index
// because the rest moves up: from [1,2,3] to [9], index 1 first holds 2 and then 3, and only
// afterwards is element 0 replaced. When the document itself changes between object and array, or
// starts as null, the step is an "add" at the empty path that may still carry the old value. In
// keys, / is written ~1 and ~ is written ~0.
const Case kCases[] = {
    {"equal documents", R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", {}},
    {"numbers compare as reals", R"({"a":1})", R"({"a":1.0})", {}},
    {"a number changed", R"({"volume":10})", R"({"volume":12})", {"replace /volume 10 12"}},
    {"a string changed", R"({"mode":"USB"})", R"({"mode":"AUX"})", {R"(replace /mode "USB" "AUX")"}},
    {"a boolean changed", R"({"power":true})", R"({"power":false})", {"replace /power true false"}},
    {"keys in byte order", R"({"b":1,"B":1,"a":1})", R"({"a":2,"b":2,"B":2})",
     {"replace /B 1 2", "replace /a 1 2", "replace /b 1 2"}},
    {"a key added", R"({"a":1})", R"({"a":1,"b":2})", {"add /b - 2"}},
    {"a key removed", R"({"a":1,"b":2})", R"({"a":1})", {"remove /b 2 -"}},
    {"an array growing", "[1]", "[1,2,3]", {"add /- - 2", "add /- - 3"}},
    // The tail goes first, each time at the first index past the common part.
    {"an array shrinking", "[1,2,3]", "[9]", {"remove /1 2 -", "remove /1 3 -", "replace /0 1 9"}},
    {"an element changed", R"({"Channels":[1,2]})", R"({"Channels":[1,5]})", {"replace /Channels/1 2 5"}},
    {"an array became a text", R"({"a":[1]})", R"({"a":"x"})", {R"(replace /a [1] "x")"}},
    {"an object became a number", R"({"a":{"b":1}})", R"({"a":3})", {R"(replace /a {"b":1} 3)"}},
    {"a value became null", R"({"a":1})", R"({"a":null})", {"replace /a 1 -"}},
    {"a null became a value", R"({"a":null})", R"({"a":1})", {"replace /a - 1"}},
    {"the whole document changed kind", R"({"a":1})", "[1]", {R"(add '' {"a":1} [1])"}},
    {"the whole document from null", "null", R"({"a":1})", {R"(add '' - {"a":1})"}},
    {"a bare value changed", "1", "2", {"replace '' 1 2"}},
    {"keys with / and ~", R"({"a/b":1,"c~d":1})", R"({"a/b":2,"c~d":2})", {"replace /a~1b 1 2", "replace /c~0d 1 2"}},
    {"deep inside", R"({"x":{"y":[{"z":true}]}})", R"({"x":{"y":[{"z":false}]}})", {"replace /x/y/0/z true false"}},
};

// Comparing the whole list also catches surplus steps, which matters for the first two cases,
// where none may appear: key order and 1 against 1.0 are no differences.
TEST(Compare, GivesTheStepsOfEachCase) {
  for (const Case& c : kCases) {
    std::vector<std::string> steps;
    for (const Operation& operation : Compare(nlohmann::json::parse(c.before), nlohmann::json::parse(c.after))) {
      steps.push_back(Describe(operation));
    }
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

TEST(PatchText, WritesTheOperationAndHidesASecretValue) {
  // The members are kind, path, old value and new value. The doubled braces make nlohmann build an
  // object with the member "k", not an array of two strings.
  Operation add{"add", "/a", nullptr, std::make_shared<const nlohmann::json>(nlohmann::json{{"k", "<v>"}})};
  EXPECT_EQ(PatchText(add, false), R"({"op":"add","path":"/a","value":{"k":"\u003cv\u003e"}})");
  // With the second argument true the whole value gives way to an empty string, while the
  // operation and the path stay readable.
  EXPECT_EQ(PatchText(add, true), R"({"op":"add","path":"/a","value":""})");
  // A removal has only an old value, and that is not written, so "t" is absent from the text even
  // without hiding.
  Operation remove{"remove", "/tokens/0", std::make_shared<const nlohmann::json>("t"), nullptr};
  EXPECT_EQ(PatchText(remove, false), R"({"op":"remove","path":"/tokens/0"})");
}

}  // namespace
}  // namespace confhub
