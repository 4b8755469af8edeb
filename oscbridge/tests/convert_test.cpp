/*
 * Pins how OSC arguments turn into plain values: the number conversions at their limits, which
 * kinds are refused and with what error text, the whole-message helpers, and the splitting of
 * addresses.
 */
#include "src/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oscbridge {
namespace {

struct IntCase {
  Argument argument;
  std::int32_t expected;
};

// Floating values are cut toward zero and held at the int32 limits, so 1e10 gives 2147483647, and
// NaN gives 0. An int64 instead keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(Convert, AsInt32OfEveryNumberKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [argument, expected] : std::vector<IntCase>{
           {3.9, 3}, {-3.9, -3}, {1e10, 2147483647}, {-1e10, -2147483648}, {nan, 0}, {std::int64_t{4294967297LL}, 1},
           {std::int64_t{-1}, -1}, {2.5f, 2}, {std::int32_t{-7}, -7}, {std::numeric_limits<float>::infinity(), 2147483647}}) {
    auto value = AsInt32(argument);
    ASSERT_TRUE(value) << FormatText(argument);
    EXPECT_EQ(*value, expected) << FormatText(argument);
  }
}

TEST(Convert, AsFloat32OfEveryNumberKind) {
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, and rounds to 16777216.
  EXPECT_EQ(AsFloat32(std::int32_t{16777217}).value(), 16777216.0f);
  EXPECT_EQ(AsFloat32(0.1).value(), 0.1f);
  EXPECT_EQ(AsFloat32(std::int64_t{3}).value(), 3.0f);
  EXPECT_EQ(AsFloat32(1.25f).value(), 1.25f);
}

// Booleans are not numbers, and digits in a string are not parsed.
TEST(Convert, OnlyNumbersAreNumbersAndOnlyTextIsText) {
  const std::vector<Argument> not_numbers = {std::string("5"), true, false, Nil{}, Blob{"ab"}, TimeTag{1}, Nested{"[1]"}};
  for (const Argument& argument : not_numbers) {
    EXPECT_FALSE(AsInt32(argument)) << FormatText(argument);
    EXPECT_FALSE(AsFloat32(argument)) << FormatText(argument);
  }
  EXPECT_EQ(AsInt32(std::string("5")).error().Text(), "cannot cast to int32 : 5");
  EXPECT_EQ(AsFloat32(true).error().Text(), "cannot cast to float32 : true");
  for (const Argument& argument : std::vector<Argument>{std::int32_t{5}, 5.0, true, Nil{}, Blob{}}) {
    EXPECT_FALSE(AsString(argument)) << FormatText(argument);
  }
  EXPECT_EQ(AsString(std::int32_t{5}).error().Text(), "cannot cast to string : 5");
  EXPECT_EQ(AsString(std::string("x")).value(), "x");
}

// As a boolean, 0.5 counts as false, in line with its int32 value 0, and -2 as true. A real
// boolean is refused, because only numbers are taken. Later arguments are ignored whatever their
// kind.
TEST(Convert, MessagesLookAtTheirFirstArgumentOnly) {
  EXPECT_FALSE(ArgumentsAsBool({"/a", {0.5}}).value());
  EXPECT_TRUE(ArgumentsAsBool({"/a", {std::int32_t{-2}}}).value());
  EXPECT_FALSE(ArgumentsAsBool({"/a", {true}}));
  EXPECT_EQ(ArgumentsAsInt32({"/a", {std::int32_t{4}, std::string("x")}}).value(), 4);
  EXPECT_EQ(ArgumentsAsString({"/a", {std::string("x"), std::int32_t{1}}}).value(), "x");
  const Message empty{"/a", {}};
  EXPECT_EQ(ArgumentsAsFloat32(empty).error().Text(), "bad arguments : []");
  EXPECT_FALSE(ArgumentsAsInt32(empty));
  EXPECT_FALSE(ArgumentsAsBool(empty));
  EXPECT_FALSE(ArgumentsAsString(empty));
}

// One leading slash is dropped and further empty parts are kept, so "//a" gives "" and "a". The
// empty address still gives one part.
TEST(Convert, AddressesSplitIntoTheirParts) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(TokenizeOscAddress("/dsp/INPUT/CH1/EQ1/GAIN"), (Parts{"dsp", "INPUT", "CH1", "EQ1", "GAIN"}));
  EXPECT_EQ(TokenizeOscAddress("dsp//x"), (Parts{"dsp", "", "x"}));
  EXPECT_EQ(TokenizeOscAddress(""), (Parts{""}));
  EXPECT_EQ(TokenizeOscAddress("//a"), (Parts{"", "a"}));
}

}  // namespace
}  // namespace oscbridge
