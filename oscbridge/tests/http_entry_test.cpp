/*
 * Runs tables of HTTP bodies through MessageFromJson, first those that give a message and then
 * those that must fail.
 */
#include "src/http_entry.h"

#include <gtest/gtest.h>

namespace oscbridge {
namespace {

// Keys match in any letter case, numbers become doubles and nested values stay as JSON text.
// Reading ends at the brace that closes the first object.
TEST(HttpEntry, BodiesBecomeMessages) {
  struct Case {
    const char* body;
    Message expected;
  };
  const std::vector<Case> cases = {
      {R"({"Address": "/player/volume", "Arguments": [40]})", {"/player/volume", {40.0}}},
      {R"({"address": "/a", "arguments": ["x", true, null, 1.5, [1], {"k": 2}]})",
       {"/a", {std::string("x"), true, Nil{}, 1.5, Nested{"[1]"}, Nested{R"({"k":2})"}}}},
      {R"({"ADDRESS": "/b", "Other": 1})", {"/b", {}}},
      {"{}", {"", {}}},
      {R"(  {"Address": "/c", "Arguments": null} trailing {"not": "read"})", {"/c", {}}},
      {R"({"Address": "/d}", "Arguments": ["]{"]}garbage)", {"/d}", {std::string("]{")}}},
  };
  for (const Case& c : cases) {
    auto message = MessageFromJson(c.body);
    ASSERT_TRUE(message) << c.body << ": " << message.error().Text();
    EXPECT_EQ(*message, c.expected) << c.body;
  }
}

TEST(HttpEntry, BodiesThatAreNotSuchAnObjectAreRefused) {
  for (const char* body : {"", "not json", "[1]", "42", R"({"Address": 5})", R"({"Arguments": "x"})",
                           R"({"Address": "/a")", R"({"Address": "/a", })"}) {
    EXPECT_FALSE(MessageFromJson(body)) << body;
  }
  // The brackets balance, so it is the depth of 200 that gets this body refused.
  std::string deep(200, '[');
  EXPECT_FALSE(MessageFromJson(R"({"Arguments": )" + deep + std::string(200, ']') + "}"));
}

}  // namespace
}  // namespace oscbridge
