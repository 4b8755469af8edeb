/*
 * Compiles address patterns and matches them against addresses, one table row per test. Separate
 * tests cover the detection of wildcards and the cost of a long pattern.
 */
#include "src/pattern.h"

#include <gtest/gtest.h>

namespace oscbridge {
namespace {

struct Case {
  const char* pattern;
  const char* address;
  bool matches;
};

class Patterns : public ::testing::TestWithParam<Case> {};

TEST_P(Patterns, Match) {
  const Case& c = GetParam();
  const auto pattern = Pattern::Compile(c.pattern);
  // A pattern that does not compile counts as no match, so malformed rows simply expect false.
  const bool matched = pattern && pattern->Matches(c.address);
  EXPECT_EQ(matched, c.matches) << c.pattern << " against " << c.address;
}

// A star stays within one part of the address and may match nothing. A reversed range such as
// [3-1] covers the same characters as [1-3], and a dash at the end of a set is a plain dash. For
// {a,ab}c against abc, the alternative a leaves "bc", which c cannot match, so ab must be tried
// too.
INSTANTIATE_TEST_SUITE_P(
    Pattern, Patterns,
    ::testing::Values(
        // Literal parts, and the number of parts.
        Case{"/network/wifi", "/network/wifi", true}, Case{"/network/wifi", "/network/wifi/mode", false},
        Case{"/network/*", "/network/wifi/mode", false}, Case{"/", "/network", false}, Case{"", "/network", false},
        Case{"/network/wif", "/network/wifi", false},
        // ? and *.
        Case{"/player/v?lume", "/player/volume", true}, Case{"/player/v?lume", "/player/vlume", false},
        Case{"/dsp/OUTPUT/*/MUTE01/ON_OFF", "/dsp/OUTPUT/CHL003/MUTE01/ON_OFF", true},
        Case{"/dsp/OUTPUT/*/MUTE01/ON_OFF", "/dsp/INPUT/CHL003/MUTE01/ON_OFF", false},
        Case{"/a/*", "/a/", true}, Case{"/a/x*y*z", "/a/xaybz", true}, Case{"/a/x*y*z", "/a/xaybzq", false},
        Case{"/a/***b", "/a/b", true}, Case{"/*/*", "/a/b", true},
        // Sets, ranges and negation.
        Case{"/c/CHL00[1-3]", "/c/CHL002", true}, Case{"/c/CHL00[1-3]", "/c/CHL004", false},
        Case{"/c/CHL00[!1-3]", "/c/CHL004", true}, Case{"/c/CHL00[!1-3]", "/c/CHL001", false},
        Case{"/c/[abc]x", "/c/bx", true}, Case{"/c/[abc]x", "/c/dx", false}, Case{"/c/[a-]", "/c/-", true},
        Case{"/c/[3-1]", "/c/2", true},
        // Braces.
        Case{"/player/{next,previous}", "/player/previous", true}, Case{"/player/{next,previous}", "/player/stop", false},
        Case{"/p/{a,ab}c", "/p/abc", true}, Case{"/p/x{,y}", "/p/x", true},
        // Malformed patterns match nothing.
        Case{"/c/CHL00[1-3", "/c/CHL001", false}, Case{"/player/{next", "/player/next", false},
        Case{"/c/[", "/c/[", false},
        // Closing marks alone are themselves.
        Case{"/c/a]", "/c/a]", true}, Case{"/c/a}", "/c/a}", true}));

// Only an opening mark, ? or * makes a wildcard. A closing mark alone does not.
TEST(Pattern, WildcardsAreNamed) {
  EXPECT_FALSE(HasWildcards("/network/wifi"));
  EXPECT_FALSE(HasWildcards("/a]/b}"));
  for (const char* p : {"/a?", "/a*", "/[a]", "/{a}"}) EXPECT_TRUE(HasWildcards(p)) << p;
}

// Trying each way to share 200 letters among 20000 stars would never end, so a run of stars must
// cost no more than its length. The missing x forces the matcher to rule out everything before it
// answers false.
TEST(Pattern, ALongRunOfStarsCostsItsLength) {
  const std::string stars(20000, '*');
  const auto pattern = Pattern::Compile("/" + stars + "x");
  ASSERT_TRUE(pattern);
  EXPECT_FALSE(pattern->Matches("/" + std::string(200, 'a')));
  EXPECT_TRUE(pattern->Matches("/" + std::string(200, 'a') + "x"));
}

}  // namespace
}  // namespace oscbridge
