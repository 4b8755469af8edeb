#include "src/txt.h"

#include <gtest/gtest.h>

namespace peerscout {
namespace {

TEST(Txt, FirstStringRules) {
  struct Case {
    std::optional<std::string> first;
    TxtData want;
  };
  const Case cases[] = {
      {R"({"model":"VT-8","osversion":"1.4.0","serial":"S1","in":8,"out":16})", {"VT-8", "1.4.0", "S1", 8, 16}},
      {std::nullopt, {}},
      {"", {}},
      {"model=VT-4", {}},
      {R"({"serial":"S4"})", {"", "", "S4", 4, 4}},
      {R"({"model":"M","in":"8"})", {}},                                   // a fault sets all five back
      {R"({"MODEL":"VT-8","OsVersion":"2.0","Serial":"S6","IN":2,"Out":6})", {"VT-8", "2.0", "S6", 2, 6}},
      {R"({"model":"M","colour":"red"})", {"M", "", "", 4, 4}},           // unknown keys are ignored
      {R"({"in":4294967296})", {}},                                         // beyond int32
      {R"(["model"])", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTxt(c.first), c.want) << c.first.value_or("(none)");
  }
}

}  // namespace
}  // namespace peerscout
