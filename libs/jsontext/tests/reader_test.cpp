/*
 * Feeds JSON text through jsontext::Unmarshal and compares the whole decoded struct with one on
 * which only the expected changes were made. Sample and Inner carry the fields; their Decode
 * overloads open an ObjectReader on the parsed object, read member after member, and hand back
 * what Finish has gathered. The table cases build their target anew each time, so that no case
 * sees what another left behind. Further tests call Parse, FindKey and Read directly, for parse
 * errors, the depth limit and lookups. The last test joins writer and reader, and compares
 * floating-point values by their bits.
 */
#include "jsontext/reader.h"

#include <bit>
#include <cfloat>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jsontext/writer.h"

namespace {

// The defaulted comparison takes in every member, so a field that decoding changes by mistake
// fails a test even where its case does not mention that field.
struct Inner {
  std::int32_t Freq = 0;
  std::vector<float> Taps;
  std::string Name;
  bool operator==(const Inner&) const = default;
};
// The reader finds this overload through the type of its second argument, so it has to stay in the
// namespace of Inner. It serves the nested member, the list elements and the map values of Sample
// alike.
basekit::Result<void> Decode(const nlohmann::json& object, Inner& inner) {
  jsontext::ObjectReader in(object);
  in.Read("Freq", inner.Freq);
  in.Read("Taps", inner.Taps);
  in.Read("Name", inner.Name);
  // A failed Read does not end the function: the later members are still read, and the error comes
  // out only here. Dropping this result would turn a bad member into a success.
  return in.Finish();
}

// Every member starts away from its zero value, so that "left as it is" shows.
struct Sample {
  std::string Text = "keep";
  bool Flag = true;
  std::int8_t I8 = 1;
  std::uint8_t U8 = 1;
  std::int32_t I32 = 1;
  std::uint32_t U32 = 1;
  std::int64_t I64 = 1;
  std::uint64_t U64 = 1;
  float F32 = 1;
  double F64 = 1;
  Inner Nested{7, {1, 0}, "Flat"};
  // These last four start empty, so a test that wants to see null or an absent key act on them has
  // to fill them first.
  std::vector<Inner> List;
  std::map<std::string, Inner> Map;
  std::optional<std::int32_t> Maybe;
  nlohmann::json Any;
  bool operator==(const Sample&) const = default;
};
// Read returns the reader, which is what lets the calls chain. The spelling given here is also the
// one that errors report: a document with "I32":[] is told about field i32. The order of the calls
// decides which of several errors counts as the first.
basekit::Result<void> Decode(const nlohmann::json& object, Sample& sample) {
  jsontext::ObjectReader in(object);
  in.Read("text", sample.Text).Read("flag", sample.Flag);
  in.Read("i8", sample.I8).Read("u8", sample.U8).Read("i32", sample.I32).Read("u32", sample.U32);
  in.Read("i64", sample.I64).Read("u64", sample.U64).Read("f32", sample.F32).Read("f64", sample.F64);
  in.Read("nested", sample.Nested).Read("list", sample.List).Read("map", sample.Map);
  in.Read("maybe", sample.Maybe).Read("any", sample.Any);
  return in.Finish();
}

TEST(Reader, DecodesValuesAndMatchesKeys) {
  // The function edits a default Sample into the expected one, so a case states only what differs;
  // an empty body claims that nothing changed.
  struct Case { std::string_view json; std::function<void(Sample&)> expect; };
  const Case cases[] = {
      {R"({"text":"hi"})", [](Sample& s) { s.Text = "hi"; }},
      {R"({"TEXT":"hi"})", [](Sample& s) { s.Text = "hi"; }},                // without regard to case
      {R"({"Text":"a","text":"b","TEXT":"c"})", [](Sample& s) { s.Text = "b"; }},  // the exact key first
      {R"({"tExt":"b","TeXt":"a"})", [](Sample& s) { s.Text = "a"; }},      // else the first in key order
      {R"({"te_xt":"hi","unknown":[1,{}]})", [](Sample&) {}},                // unknown keys are ignored
      {R"({})", [](Sample&) {}},
      {R"({"i8":-128,"u8":255,"i32":-2147483648,"u32":4294967295,"i64":-9223372036854775808,"u64":18446744073709551615})",
       [](Sample& s) {
         // Both ends of every width have to arrive exactly. A detour through double would spoil
         // the 64-bit ones: 18446744073709551615 would round to 18446744073709551616, which no
         // longer fits.
         s.I8 = -128, s.U8 = 255, s.I32 = INT32_MIN, s.U32 = UINT32_MAX, s.I64 = INT64_MIN, s.U64 = UINT64_MAX;
       }},
      {R"({"flag":false,"f32":0.1,"f64":0.1})", [](Sample& s) { s.Flag = false, s.F32 = 0.1f, s.F64 = 0.1; }},
      {R"({"f32":3,"f64":-7})", [](Sample& s) { s.F32 = 3, s.F64 = -7; }},
      {R"({"f32":3.4028235e38})", [](Sample& s) { s.F32 = FLT_MAX; }},  // above FLT_MAX, rounds to it
      {R"({"f32":1e-50})", [](Sample& s) { s.F32 = 0; }},
      {R"({"text":null,"flag":null,"i32":null,"f32":null,"nested":null})", [](Sample&) {}},  // null leaves them
      {R"({"nested":{"name":"Steep"}})", [](Sample& s) { s.Nested.Name = "Steep"; }},       // over the member
      {R"({"maybe":5})", [](Sample& s) { s.Maybe = 5; }},
      {R"({"any":{"x":[1,"y"]}})", [](Sample& s) { s.Any = nlohmann::json::parse(R"({"x":[1,"y"]})"); }},
  };
  for (const auto& c : cases) {
    Sample decoded;
    auto result = jsontext::Unmarshal(c.json, decoded);
    // gtest builds the message only when the check fails, so error() is not called on a successful
    // result.
    EXPECT_TRUE(result) << c.json << ": " << result.error().Text();
    Sample expected;
    c.expect(expected);
    EXPECT_EQ(decoded, expected) << c.json;
  }
}

TEST(Reader, WrongTypesAndRangesNameTheKeyAndType) {
  struct Case { std::string_view json; std::string_view error; };
  // A value of the wrong kind is named by its kind alone, while a number that does not fit is
  // quoted: "i32":"5" reports a string, "u8":300 reports number 300. The key is that of the
  // innermost named field, so a bad Freq inside nested reports Freq. Elements have no key of their
  // own: the "a" in Taps reports Taps with the element type float32, and the 5 under CHL001
  // reports map with type object.
  const Case cases[] = {
      {R"({"text":1})", "json: cannot unmarshal number into field text of type string"},
      {R"({"flag":"true"})", "json: cannot unmarshal string into field flag of type bool"},
      {R"({"i32":"5"})", "json: cannot unmarshal string into field i32 of type int32"},
      {R"({"I32":[]})", "json: cannot unmarshal array into field i32 of type int32"},
      {R"({"i8":128})", "json: cannot unmarshal number 128 into field i8 of type int8"},
      {R"({"i8":-129})", "json: cannot unmarshal number -129 into field i8 of type int8"},
      {R"({"u8":300})", "json: cannot unmarshal number 300 into field u8 of type uint8"},
      {R"({"u32":-1})", "json: cannot unmarshal number -1 into field u32 of type uint32"},
      {R"({"u64":-1})", "json: cannot unmarshal number -1 into field u64 of type uint64"},
      {R"({"i64":9223372036854775808})", "json: cannot unmarshal number 9223372036854775808 into field i64 of type int64"},
      {R"({"i32":1.5})", "json: cannot unmarshal number 1.5 into field i32 of type int32"},
      {R"({"i32":1.0})", "json: cannot unmarshal number 1 into field i32 of type int32"},  // integers take integer literals
      {R"({"u64":1e2})", "json: cannot unmarshal number 100 into field u64 of type uint64"},
      {R"({"f32":1e39})", "json: cannot unmarshal number 1e+39 into field f32 of type float32"},
      {R"({"f32":3.4028235677973366e38})",  // halfway past FLT_MAX: rounds to infinity
       "json: cannot unmarshal number 3.4028235677973366e+38 into field f32 of type float32"},
      {R"({"f64":true})", "json: cannot unmarshal bool into field f64 of type float64"},
      {R"({"maybe":"x"})", "json: cannot unmarshal string into field maybe of type int32"},
      {R"({"nested":[]})", "json: cannot unmarshal array into field nested of type object"},
      {R"({"nested":{"Freq":"x"}})", "json: cannot unmarshal string into field Freq of type int32"},
      {R"({"list":{}})", "json: cannot unmarshal object into field list of type array"},
      {R"({"list":[{"Taps":[1,"a"]}]})", "json: cannot unmarshal string into field Taps of type float32"},
      {R"({"map":[]})", "json: cannot unmarshal array into field map of type object"},
      {R"({"map":{"CHL001":5}})", "json: cannot unmarshal number into field map of type object"},
  };
  for (const auto& c : cases) {
    Sample decoded;
    auto result = jsontext::Unmarshal(c.json, decoded);
    // ASSERT leaves the test at once, so the error() below is read only from a failed result.
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().Text(), c.error) << c.json;
  }
}

TEST(Reader, ABadMemberKeepsItsValueAndTheOthersAreStillRead) {
  Sample decoded;
  // Two members are bad here. The parsed object keeps its keys sorted, with i32 ahead of u8, yet
  // u8 is the one reported because Decode for Sample reads it earlier.
  auto result = jsontext::Unmarshal(R"({"u8":300,"text":"hi","i32":"bad","flag":false})", decoded);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "json: cannot unmarshal number 300 into field u8 of type uint8");  // the first
  Sample expected;
  expected.Text = "hi";
  expected.Flag = false;
  EXPECT_EQ(decoded, expected);
}

TEST(Reader, ListsTakeTheStoredLengthDecodedOverTheirElements) {
  const Inner flat{0, {1, 0, 0}, "Flat"};
  struct Case { std::string_view json; std::vector<Inner> expected; };
  // Every case starts from two elements equal to flat. In the first, {"Name":"A"} lands on element
  // 0 and keeps its Taps {1, 0, 0}, {"Freq":5} lands on element 1 and keeps "Flat", and the third
  // has nothing beneath it. The inner list follows the same rule: [0.5] over three Taps leaves
  // one.
  const Case cases[] = {
      {R"({"list":[{"Name":"A"},{"Freq":5},{"Name":"new"}]})",
       {{0, {1, 0, 0}, "A"}, {5, {1, 0, 0}, "Flat"}, {0, {}, "new"}}},  // a new element starts empty
      {R"({"list":[{}]})", {flat}},
      {R"({"list":[]})", {}},
      {R"({"list":null})", {}},
      {R"({"list":[{"Taps":[0.5]}, {}]})", {{0, {0.5f}, "Flat"}, flat}},
  };
  for (const auto& c : cases) {
    Sample decoded;
    decoded.List = {flat, flat};
    ASSERT_TRUE(jsontext::Unmarshal(c.json, decoded)) << c.json;
    EXPECT_EQ(decoded.List, c.expected) << c.json;
  }
}

TEST(Reader, ListsOfBooleansDecodeLikeOtherLists) {
  // std::vector<bool> packs its elements and hands out proxies, so a bool& cannot bind to one as a
  // float& can in other vectors. Decoding element by element therefore needs its own check here.
  struct Case { std::string_view json; bool ok; std::vector<bool> expected; };
  // The target starts as three trues, so each false or shorter result must come from the text. In
  // the last case the 1 is refused and the middle stays true, but the false after it is still
  // stored.
  const Case cases[] = {
      {"[true,false,true]", true, {true, false, true}},
      {"[false]", true, {false}},
      {"[]", true, {}},
      {"[true,1,false]", false, {true, true, false}},  // the bad element keeps its value
  };
  for (const auto& c : cases) {
    std::vector<bool> decoded{true, true, true};
    // A check that does not stop the test, because the contents matter after a failed decode as
    // well.
    EXPECT_EQ(jsontext::Unmarshal(c.json, decoded).has_value(), c.ok) << c.json;
    EXPECT_EQ(decoded, c.expected) << c.json;
  }
}

TEST(Reader, NullEmptiesListsMapsAndOptionalsOnly) {
  Sample decoded;
  // The four members are filled so that equality with a default Sample proves that null emptied
  // them. Nested works the other way round: its default is not zero, so the same comparison proves
  // that null did not reset it.
  decoded.List = {Inner{}};
  decoded.Map = {{"CHL001", Inner{}}};
  decoded.Maybe = 5;
  decoded.Any = 1;
  ASSERT_TRUE(jsontext::Unmarshal(R"({"list":null,"map":null,"maybe":null,"any":null,"nested":null})", decoded));
  Sample expected;  // Nested keeps its value
  EXPECT_EQ(decoded, expected);
}

TEST(Reader, MapEntriesAreDecodedAfreshOverTheMap) {
  Sample decoded;
  // Unlike a list element, an entry named in the text does not build on its old value: CHL001
  // loses Freq 7 and its Taps, and only the new Name remains. Keys that the text leaves out, such
  // as CHL002, stay in the map.
  decoded.Map = {{"CHL001", Inner{7, {1}, "x"}}, {"CHL002", Inner{8, {}, "kept"}}};
  ASSERT_TRUE(jsontext::Unmarshal(R"({"map":{"CHL001":{"Name":"y"},"CHL003":{"Freq":3}}})", decoded));
  const std::map<std::string, Inner> expected = {
      {"CHL001", Inner{0, {}, "y"}}, {"CHL002", Inner{8, {}, "kept"}}, {"CHL003", Inner{3, {}, ""}}};
  EXPECT_EQ(decoded.Map, expected);
}

TEST(Reader, TopLevelValuesAndParseErrors) {
  Sample sample;
  // With no key to name, the message says "value" where a member's would say "field" and its key.
  auto result = jsontext::Unmarshal("[1]", sample);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "json: cannot unmarshal array into value of type object");

  std::string text = "keep";
  result = jsontext::Unmarshal("5", text);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "json: cannot unmarshal number into value of type string");
  // null at the top leaves a struct as it was. The comparison also covers the refused [1] above,
  // since the same sample is used for both.
  ASSERT_TRUE(jsontext::Unmarshal("null", sample));
  EXPECT_EQ(sample, Sample{});

  // The text is parsed as a whole before any member is read. The second and fourth inputs already
  // contain a good "text":"hi", and still nothing of it may reach the target.
  for (std::string_view broken : {R"({"text": })", R"({"text":"hi"} x)", "", R"({"text":"hi")"}) {
    Sample untouched;
    result = jsontext::Unmarshal(broken, untouched);
    ASSERT_FALSE(result) << broken;
    EXPECT_TRUE(result.error().Text().starts_with("json: parse error at line 1, column ")) << result.error().Text();
    EXPECT_EQ(untouched, Sample{}) << broken;
  }
}

TEST(Reader, ParseErrorsNeverQuoteTheTextOfAFileCaughtHalfWritten) {
  // nlohmann's own message goes on to show the last characters it read, which here would be a
  // piece of the value; the expected texts stop at the reason. Columns count from 1: {"ap-pwd":
  // fills 1 to 10, so the bare X stands at 11. The unclosed string is noticed only when the input
  // ends, one past its 18 characters, at 19.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ap-pwd":"Xphrase)",
       "json: parse error at line 1, column 19: syntax error while parsing value - invalid string: missing closing "
       "quote"},
      {R"({"ap-pwd":Xphrase})", "json: parse error at line 1, column 11: syntax error while parsing value - invalid literal"},
      {R"({"a":1} Xphrase)",
       "json: parse error at line 1, column 9: syntax error while parsing value - invalid literal; expected end of "
       "input"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = jsontext::Parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().Text(), error);
  }
  // value_or turns a failed parse into a JSON null, so a failure shows as a plain mismatch.
  EXPECT_EQ(jsontext::Parse(R"({"a":[1]})").value_or(nullptr), nlohmann::json::parse(R"({"a":[1]})"));
}

// Repeats the opening and closing pieces around the inner text: depth 2 with "[", "1", "]" gives
// [[1]]. A piece may open two levels at once, such as {"a":[ with ]} to close it, and then the
// nesting is twice the depth passed.
std::string Nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Reader, RefusesNestingDeeperThanTheLimit) {
  const std::string limit = std::to_string(jsontext::kMaxDepth);
  const std::string deep = "json: document nested deeper than " + limit + " levels";
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  const std::string at_limit = Nested(jsontext::kMaxDepth, "[", "1", "]");
  // A scalar adds no level, but an empty container does: kMaxDepth brackets around 1 are accepted,
  // while kMaxDepth objects around {} are one too many. The case with half the depth opens two
  // levels per step plus one for {}, which goes past the limit only while kMaxDepth is even. The
  // unclosed input must report its depth and not a syntax error, so the limit has to act while the
  // brackets open.
  const Case cases[] = {
      {at_limit, ""},
      {Nested(jsontext::kMaxDepth - 1, R"({"a":)", "[]", "}"), ""},
      {"[" + at_limit + "]", deep},
      {Nested(jsontext::kMaxDepth, R"({"a":)", "{}", "}"), deep},
      {Nested(jsontext::kMaxDepth / 2, R"({"a":[)", "{}", "]}"), deep},
      // Closing a container gives its level back: many siblings at the limit are no deeper.
      {"[" + Nested(jsontext::kMaxDepth - 1, "[", "", "]") + "," + Nested(jsontext::kMaxDepth - 1, "[", "", "]") + "]",
       ""},
      // A preset's section of 200,000 arrays, not even closed.
      {R"({"AudioSettings":)" + std::string(200000, '['), deep},
      {Nested(200000, "[", "", "]"), deep},
  };
  for (const auto& c : cases) {
    auto parsed = jsontext::Parse(c.text);
    // Some of these texts are up to 400,000 characters long, so a failure shows only the
    // beginning.
    EXPECT_EQ(parsed.has_value(), c.error.empty()) << c.text.substr(0, 40);
    if (!parsed) {
      EXPECT_EQ(parsed.error().Text(), c.error) << c.text.substr(0, 40);
    }
  }
  EXPECT_EQ(jsontext::Parse(at_limit).value_or(nullptr).dump(), at_limit);

  std::vector<int> untouched = {7};
  EXPECT_FALSE(jsontext::Unmarshal(Nested(jsontext::kMaxDepth + 1, "[", "", "]"), untouched));
  EXPECT_EQ(untouched, std::vector<int>{7});
}

TEST(Reader, FindKeyAndReadOnTheDocumentItself) {
  // The document is const, and operator[] on a const nlohmann object requires the key to exist.
  // That holds for "wifi" below; FindKey is the lookup for keys that may be absent.
  const auto document = nlohmann::json::parse(R"({"Header":null,"wifi":{"method":"dhcp"}})");
  EXPECT_NE(jsontext::FindKey(document, "Header"), nullptr);  // present, even though null
  EXPECT_NE(jsontext::FindKey(document, "WIFI"), nullptr);
  EXPECT_EQ(jsontext::FindKey(document, "Groups"), nullptr);
  EXPECT_EQ(jsontext::FindKey(nlohmann::json::array({1}), "Header"), nullptr);

  std::string method;
  // The single-key Read matches like the ObjectReader does: "Method" finds "method".
  ASSERT_TRUE(jsontext::Read(document["wifi"], "Method", method));
  EXPECT_EQ(method, "dhcp");
  ASSERT_TRUE(jsontext::Read(nlohmann::json("text"), "Method", method));  // not an object: nothing to read
  EXPECT_EQ(method, "dhcp");
}

// What the writer writes reads back bit for bit, in both widths, across every binade.
TEST(RoundTrip, FloatsReadBackAsTheSameBits) {
  // The walk goes over bit patterns, from the smallest subnormal to just below 0x7F800000, which
  // is infinity and which the writer refuses. The step of 61,923 is far smaller than the 8,388,608
  // patterns of one binade, so each normal binade gets about 135 samples, and being odd it keeps
  // changing the low mantissa bits.
  for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 0x0000F1E3u) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const float value = std::bit_cast<float>(bits | sign);
      float back = 0;
      ASSERT_TRUE(jsontext::Unmarshal(jsontext::Marshal(value).value(), back));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits | sign) << jsontext::Marshal(value).value();
    }
  }
  // The same walk for float64, positive values only, with about 17 samples in each normal binade.
  // The bound is again the pattern of infinity.
  for (std::uint64_t bits = 1; bits < 0x7FF0000000000000u; bits += 0x0000F1E3A5B7C9D1u) {
    const double value = std::bit_cast<double>(bits);
    double back = 0;
    ASSERT_TRUE(jsontext::Unmarshal(jsontext::Marshal(value).value(), back));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << jsontext::Marshal(value).value();
  }
}

}  // namespace
