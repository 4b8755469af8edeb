/*
 * Checks the text helpers one by one: trimming, splitting and joining, case, channel keys, UTF-8
 * validity and the parsing of bools and integers. The calls share no state, and the tables put
 * accepted and refused input side by side.
 */
#include "basekit/text.h"

#include <gtest/gtest.h>

#include "basekit/format.h"

namespace {

TEST(BasekitText, TrimSplitJoin) {
  EXPECT_EQ(basekit::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(basekit::Trim(" \n "), "");
  // Serves as the result of Split and the input of Join, which shows that the empty middle piece
  // survives in both directions.
  const std::vector<std::string> pieces{"a", "", "b"};
  EXPECT_EQ(basekit::Split("a,,b", ","), pieces);
  // Empty text gives one empty piece, not an empty list, and an empty separator leaves the text
  // whole.
  EXPECT_EQ(basekit::Split("", ","), std::vector<std::string>{""});
  EXPECT_EQ(basekit::Split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(basekit::Split("abc", ""), std::vector<std::string>{"abc"});
  EXPECT_EQ(basekit::Join(pieces, ","), "a,,b");
  EXPECT_EQ(basekit::Join({}, ","), "");
}

TEST(BasekitText, CaseAndChannelKeys) {
  EXPECT_TRUE(basekit::EqualFold("Groups", "GROUPS"));
  EXPECT_FALSE(basekit::EqualFold("Groups", "Group"));
  EXPECT_FALSE(basekit::EqualFold("a", "b"));
  EXPECT_EQ(basekit::ToLower("FiR.Json"), "fir.json");
  EXPECT_EQ(basekit::ToUpper("input"), "INPUT");
  // The number is padded with zeros to three digits, so 1 gives CHL001 and 128 needs no padding.
  EXPECT_EQ(basekit::ChannelKey(1), "CHL001");
  EXPECT_EQ(basekit::ChannelKey(10), "CHL010");
  EXPECT_EQ(basekit::ChannelKey(128), "CHL128");
}

TEST(BasekitText, ChannelKeysAreCHLAndThreeDigits) {
  for (const char* key : {"CHL001", "CHL000", "CHL128", "CHL999"}) EXPECT_TRUE(basekit::IsChannelKey(key)) << key;
  // The whole text must match, so a valid key followed by a slash or a path is refused, as are
  // lower case and a sign in place of a digit.
  for (const char* other : {"", "CHL", "CHL01", "CHL0001", "chl001", "CHL00a", "CHL001/", "/etc", "CHL001/../..",
                            "xCHL001", "CHL-01", "CHL 01"}) {
    EXPECT_FALSE(basekit::IsChannelKey(other)) << other;
  }
}

TEST(BasekitText, ValidUtf8) {
  // Some literals are split because a hex escape takes every hex digit after it: "\x80abc" would
  // be read as one oversized escape. The overlong row encodes U+002F in two bytes, the surrogate
  // is U+D800, and the row past the end is U+110000.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"CHL001", true},
      {"gr\xc3\xbc\xc3\x9f" "e", true},    // two-byte forms
      {"\xe2\x82\xac \xf0\x9f\x8e\xb5", true},  // three and four bytes
      {"\xef\xbf\xbd", true},                 // U+FFFD itself
      {"\xff", false},
      {"a\xc3", false},                        // cut short
      {"\xc0\xaf", false},                     // overlong "/"
      {"\xed\xa0\x80", false},                 // a surrogate
      {"\xf4\x90\x80\x80", false},             // past U+10FFFF
      {"\x80" "abc", false},                    // a lone continuation byte
  };
  // Quote escapes the broken bytes, so a failure message stays readable.
  for (const auto& [text, valid] : cases) EXPECT_EQ(basekit::IsValidUtf8(text), valid) << basekit::Quote(text);
}

TEST(BasekitText, ParseBoolTakesTheDaemonsSpellingsOnly) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(basekit::ParseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(basekit::ParseBool(no), false) << no;
  // Tests whether a result is present, not its value: a parsed "false" would count as true here
  // and fail the check.
  for (const char* bad : {"", "yes", "tRUE", " true", "2"}) EXPECT_FALSE(basekit::ParseBool(bad)) << bad;
  EXPECT_EQ(basekit::ParseBool("on").error().Text(), R"(strconv.ParseBool: parsing "on": invalid syntax)");
}

TEST(BasekitText, ParseInt) {
  struct Case {
    std::string_view text;
    std::int64_t value;
    std::string_view error;
  };
  // Digits are read as decimal whatever zeros lead them, so 007 is 7. Surrounding blanks are not
  // trimmed. The 0 in the error rows is a filler that is never compared.
  const Case cases[] = {
      {"12", 12, ""},
      {"-7", -7, ""},
      {"+3", 3, ""},
      {"007", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", 0, "strconv.Atoi: parsing \"9223372036854775808\": value out of range"},
      {"12a", 0, "strconv.Atoi: parsing \"12a\": invalid syntax"},
      {"", 0, "strconv.Atoi: parsing \"\": invalid syntax"},
      {"-", 0, "strconv.Atoi: parsing \"-\": invalid syntax"},
      {"--1", 0, "strconv.Atoi: parsing \"--1\": invalid syntax"},
      {" 1", 0, "strconv.Atoi: parsing \" 1\": invalid syntax"},
  };
  for (const auto& c : cases) {
    const auto got = basekit::ParseInt(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
      EXPECT_EQ(*got, c.value) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
}

}  // namespace
