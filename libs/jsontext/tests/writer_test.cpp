/*
 * Pins down the exact text that the JSON writer produces, character for character. Single values,
 * records and parsed documents go through Text, which folds a failed Marshal into an ordinary
 * string, so that output and errors are compared in the same way. The layout tests drive a Writer
 * by hand, where the order of calls is the document: a key before each value in an object, an end
 * for each begin, and Finish last. Filter and Section show how a record joins in through an Encode
 * overload of its own.
 */
#include "jsontext/writer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using jsontext::Empty;
using jsontext::Indent;
using jsontext::Keys;
using jsontext::Numbers;

// The "error: " prefix cannot be mistaken for output, because no JSON text begins with the letter
// e.
template <class T>
std::string Text(const T& value, jsontext::Options options = {}) {
  auto text = jsontext::Marshal(value, options);
  if (!text) return "error: " + text.error().Text();
  return *text;
}

TEST(WriterNumbers, Float32ShortestFormInItsOwnWidth) {
  struct Case { float value; std::string_view text; };
  // The digits are the fewest that still read back as the same float32: widening 0.1f to double
  // first would print 0.10000000149011612. Zeros fill the places up to the decimal point, so the
  // float just below 1e21 has eight digits, 99999995, and then thirteen zeros. From 1e21 upwards
  // and below 1e-6 the exponent form takes over.
  const Case cases[] = {
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1.0f, "1"},
      {-12.5f, "-12.5"},
      {123456.7f, "123456.7"},
      {16777216.0f, "16777216"},
      {1e10f, "10000000000"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e20f, "100000000000000000000"},
      {1e21f, "1e+21"},
      {std::nextafter(1e21f, 0.0f), "999999950000000000000"},
      {0.000001f, "0.000001"},
      {std::nextafter(1e-6f, 0.0f), "9.999999e-7"},  // the bound is float32(1e-6), not 1e-6
      {0.0000025f, "0.0000025"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << "float32 " << c.text;
}

TEST(WriterNumbers, Float64ShortestForm) {
  struct Case { double value; std::string_view text; };
  // The plain form holds from 1e-6 up to but not including 1e21, whatever the sign. In the
  // exponent form a positive exponent carries a plus and a small one gets no leading zero: 1e-7,
  // where printf would give 1e-07.
  const Case cases[] = {
      {static_cast<double>(0.1f), "0.10000000149011612"},  // the float32 0.1 seen as float64
      {0.1, "0.1"},
      {2.5, "2.5"},
      {100.0, "100"},
      {12345.678, "12345.678"},
      {0.000123, "0.000123"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {999999999999999900000.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e-10, "1e-10"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << "float64 " << c.text;
}

TEST(WriterNumbers, NonFiniteValuesAreAnError) {
  const float nan32 = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Text(nan32), "error: json: unsupported value: NaN");
  EXPECT_EQ(Text(inf), "error: json: unsupported value: +Inf");
  EXPECT_EQ(Text(-inf), "error: json: unsupported value: -Inf");
  // Deep inside a document too, and inside a generic value.
  EXPECT_EQ(Text(std::vector<double>{1, inf}), "error: json: unsupported value: +Inf");
  // nlohmann's own dump() writes such a number as null, so this case shows that a generic value
  // goes through the writer's check as well.
  EXPECT_EQ(Text(nlohmann::json{{"a", -inf}}), "error: json: unsupported value: -Inf");
}

TEST(WriterNumbers, IntegersOfEveryWidthAndTheOtherScalars) {
  // std::int8_t and std::uint8_t are character types to a stream, which would print one raw
  // character. They have to come out as numbers here.
  EXPECT_EQ(Text(std::numeric_limits<std::int8_t>::min()), "-128");
  EXPECT_EQ(Text(std::numeric_limits<std::uint8_t>::max()), "255");
  EXPECT_EQ(Text(std::numeric_limits<std::int16_t>::min()), "-32768");
  EXPECT_EQ(Text(std::numeric_limits<std::uint32_t>::max()), "4294967295");
  EXPECT_EQ(Text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  // This is beyond the signed 64-bit range, so unsigned values cannot be widened to std::int64_t
  // on the way out.
  EXPECT_EQ(Text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Text(true), "true");
  EXPECT_EQ(Text(false), "false");
  EXPECT_EQ(Text(std::optional<int>()), "null");
  EXPECT_EQ(Text(std::optional<int>(7)), "7");
}

TEST(WriterStrings, Escapes) {
  struct Case { std::string_view in; std::string_view text; };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL is not a control character here
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"/", R"("/")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"é€😀\uFFFD", "\"é€😀\uFFFD\""},  // valid UTF-8 is kept as it is
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                       // sequence cut short at the end
      {"\xe2\x82x", R"("\ufffd\ufffdx")"},             // one replacement per byte of a broken sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},               // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},     // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")"},
  };
  // PrintToString escapes the bytes that are not printable, which keeps a failure message readable
  // for the broken inputs.
  for (const auto& c : cases) EXPECT_EQ(Text(c.in), c.text) << "input " << testing::PrintToString(std::string(c.in));
}

TEST(WriterStrings, KeysAreEscapedLikeValues) {
  jsontext::Writer out;
  out.BeginObject();
  // Field writes key and value in one call, so a single line covers the escaping on both sides of
  // the colon.
  out.Field("a<b\n", "&");
  out.EndObject();
  EXPECT_EQ(out.Finish().value(), R"({"a\u003cb\n":"\u0026"})");
}

// One document with every shape of nesting, written at each indent.
void WriteShapes(jsontext::Writer& out) {
  out.BeginObject();
  out.Field("a", 1);
  out.Key("b");
  out.BeginArray();
  out.Put(1);
  out.BeginArray();
  out.EndArray();
  out.Put("x");
  out.EndArray();
  out.Key("c");
  out.BeginObject();
  out.EndObject();
  out.Key("d");
  out.BeginObject();
  out.Key("e");
  out.Null();
  out.Key("f");
  out.BeginObject();
  out.Field("g", false);
  // The three ends in a row close f, then d, then the document itself.
  out.EndObject();
  out.EndObject();
  out.EndObject();
}

TEST(WriterLayout, EachIndent) {
  struct Case { jsontext::Options options; std::string_view text; };
  // Depth times indent gives the margin: "g" lies three levels down and so gets 3, 6 or 12 spaces.
  // Empty containers stay closed up as [] and {} at every indent, the space after a colon appears
  // only in the indented forms, and the newline at the end is a separate option that works with
  // the compact form too.
  const Case cases[] = {
      {{.indent = Indent::kCompact}, R"({"a":1,"b":[1,[],"x"],"c":{},"d":{"e":null,"f":{"g":false}}})"},
      {{.indent = Indent::kCompact, .final_newline = true},
       R"({"a":1,"b":[1,[],"x"],"c":{},"d":{"e":null,"f":{"g":false}}})"
       "\n"},
      {{.indent = Indent::kOneSpace},
       "{\n"
       " \"a\": 1,\n"
       " \"b\": [\n"
       "  1,\n"
       "  [],\n"
       "  \"x\"\n"
       " ],\n"
       " \"c\": {},\n"
       " \"d\": {\n"
       "  \"e\": null,\n"
       "  \"f\": {\n"
       "   \"g\": false\n"
       "  }\n"
       " }\n"
       "}"},
      {{.indent = Indent::kTwoSpaces},
       "{\n"
       "  \"a\": 1,\n"
       "  \"b\": [\n"
       "    1,\n"
       "    [],\n"
       "    \"x\"\n"
       "  ],\n"
       "  \"c\": {},\n"
       "  \"d\": {\n"
       "    \"e\": null,\n"
       "    \"f\": {\n"
       "      \"g\": false\n"
       "    }\n"
       "  }\n"
       "}"},
      {{.indent = Indent::kFourSpaces, .final_newline = true},
       "{\n"
       "    \"a\": 1,\n"
       "    \"b\": [\n"
       "        1,\n"
       "        [],\n"
       "        \"x\"\n"
       "    ],\n"
       "    \"c\": {},\n"
       "    \"d\": {\n"
       "        \"e\": null,\n"
       "        \"f\": {\n"
       "            \"g\": false\n"
       "        }\n"
       "    }\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    jsontext::Writer out(c.options);
    WriteShapes(out);
    EXPECT_EQ(out.Finish().value(), c.text);
  }
}

TEST(WriterLayout, EmptyDocumentsAtTheTop) {
  // An indent is set so that a line break inside an empty container would show; the last case
  // proves that the option is in effect.
  const jsontext::Options four{.indent = Indent::kFourSpaces};
  EXPECT_EQ(Text(std::vector<int>{}, four), "[]");
  EXPECT_EQ(Text(std::map<std::string, int>{}, four), "{}");
  EXPECT_EQ(Text(nlohmann::json::object(), four), "{}");
  EXPECT_EQ(Text(std::vector<int>{5}, four), "[\n    5\n]");
}

TEST(WriterLayout, MisuseIsABug) {
  // One writer goes through the whole sequence. A key outside an object is refused, and
  // BeginObject must still work after that. Inside the object a value without a key, the end of an
  // array and Finish with the object still open are refused in turn. These throw std::logic_error,
  // unlike a value such as NaN, which comes back as an error result.
  jsontext::Writer out;
  EXPECT_THROW(out.Key("a"), std::logic_error);
  out.BeginObject();
  EXPECT_THROW(out.Put(1), std::logic_error);
  EXPECT_THROW(out.EndArray(), std::logic_error);
  EXPECT_THROW(out.Finish(), std::logic_error);
}

// A record the way the programs write theirs: members in declaration order, one written only
// when not empty, a list whose empty form the record chooses, a map, a float32 member.
struct Filter {
  std::int32_t Freq = 0;
  float Q = 0;
};
// The writer finds this by the type of the second argument, so it must stay in the namespace of
// Filter. The order of the Field calls is the order of the keys in the output, and a new member
// has to be added here to be written at all.
void Encode(jsontext::Writer& out, const Filter& filter) {
  out.BeginObject();
  out.Field("Freq", filter.Freq);
  out.Field("Q", filter.Q);
  out.EndObject();
}

struct Section {
  std::string Name;
  std::string Type;
  std::vector<Filter> Filters;
  std::vector<std::int32_t> Mute;
  std::map<std::string, Filter> ByChannel;
  std::optional<float> Gain;
  nlohmann::json Settings;
};
void Encode(jsontext::Writer& out, const Section& section) {
  out.BeginObject();
  out.Field("Name", section.Name);
  // An empty Type leaves no key behind, whereas an empty Name above is still written as "".
  if (!section.Type.empty()) out.Field("Type", section.Type);
  // kNull matters only while the list is empty, turning [] into null. Mute is passed without it
  // and therefore stays [].
  out.Field("Filters", section.Filters, Empty::kNull);
  out.Field("Mute", section.Mute);
  out.Field("ByChannel", section.ByChannel, Empty::kNull);
  // An optional without a value keeps its key and writes null.
  out.Field("Gain", section.Gain);
  out.Field("Settings", section.Settings);
  out.EndObject();
}

TEST(WriterRecords, DeclarationOrderOmitEmptyAndNullVersusBrackets) {
  Section empty;
  EXPECT_EQ(Text(empty),
            R"({"Name":"","Filters":null,"Mute":[],"ByChannel":null,"Gain":null,"Settings":null})");

  Section full;
  full.Name = "Z";
  full.Type = "device";
  full.Filters = {{100, 0.7f}};
  full.Mute = {0, 1};
  // Entered in reverse on purpose: std::map sorts its keys, so CHL002 is written ahead of CHL010.
  // The 0.1f inside and the one in Gain must come out as 0.1, which shows that the float32 width
  // survives records, maps and optionals.
  full.ByChannel = {{"CHL010", {10, 1.5f}}, {"CHL002", {2, 0.1f}}};
  full.Gain = 0.1f;
  full.Settings = nlohmann::json::parse(R"({"b":1,"a":[0.5]})");
  EXPECT_EQ(Text(full, {.indent = Indent::kFourSpaces}),
            "{\n"
            "    \"Name\": \"Z\",\n"
            "    \"Type\": \"device\",\n"
            "    \"Filters\": [\n"
            "        {\n"
            "            \"Freq\": 100,\n"
            "            \"Q\": 0.7\n"
            "        }\n"
            "    ],\n"
            "    \"Mute\": [\n"
            "        0,\n"
            "        1\n"
            "    ],\n"
            "    \"ByChannel\": {\n"
            "        \"CHL002\": {\n"
            "            \"Freq\": 2,\n"
            "            \"Q\": 0.1\n"
            "        },\n"
            "        \"CHL010\": {\n"
            "            \"Freq\": 10,\n"
            "            \"Q\": 1.5\n"
            "        }\n"
            "    },\n"
            "    \"Gain\": 0.1,\n"
            "    \"Settings\": {\n"
            "        \"a\": [\n"
            "            0.5\n"
            "        ],\n"
            "        \"b\": 1\n"
            "    }\n"
            "}");
}

TEST(WriterGeneric, SortedOrInsertionKeys) {
  // ordered_json remembers the order of the text, so here the option alone decides. Sorting
  // compares bytes at every level: capitals come before small letters, and é, whose first byte is
  // 0xC3, comes after z.
  const auto ordered = nlohmann::ordered_json::parse(R"({"b":1,"a":{"z":true,"B":null,"é":0,"Z":[]},"A":"x"})");
  EXPECT_EQ(Text(ordered), R"({"A":"x","a":{"B":null,"Z":[],"z":true,"é":0},"b":1})");  // byte order
  EXPECT_EQ(Text(ordered, {.keys = Keys::kInsertion}), R"({"b":1,"a":{"z":true,"B":null,"é":0,"Z":[]},"A":"x"})");
  // Plain nlohmann::json has already sorted its keys while parsing, so the order in the text is
  // gone before the writer sees it.
  const auto sorted = nlohmann::json::parse(R"({"b":"<&>","a":1})");
  EXPECT_EQ(Text(sorted, {.indent = Indent::kTwoSpaces}), "{\n  \"a\": 1,\n  \"b\": \"\\u003c\\u0026\\u003e\"\n}");
}

TEST(WriterGeneric, NumbersOfAParsedDocument) {
  struct Case { std::string_view in; std::string_view as_parsed; std::string_view as_float64; };
  // The parser keeps integers that fit 64 bits as integers and everything else as double. kFloat64
  // sends the integers through double as well: 9007199254740993 is 2^53 + 1 and falls to ...992,
  // and 18446744073709551615 becomes 2^64, whose shortest digits end in 552000. The 21-digit
  // number in the last case is too large for 64 bits and is a double from the start, so both
  // columns agree.
  const Case cases[] = {
      {"[1.0, 1e2, 0.1, -0.0, 2.5e-7]", "[1,100,0.1,-0,2.5e-7]", "[1,100,0.1,-0,2.5e-7]"},
      {"[-5, 0, 18446744073709551615]", "[-5,0,18446744073709551615]", "[-5,0,18446744073709552000]"},
      {"[12345678901234567890]", "[12345678901234567890]", "[12345678901234567000]"},
      {"[9007199254740993]", "[9007199254740993]", "[9007199254740992]"},
      {"[1e21, 123456789012345678901]", "[1e+21,123456789012345680000]", "[1e+21,123456789012345680000]"},
  };
  for (const auto& c : cases) {
    const auto value = nlohmann::json::parse(c.in);
    EXPECT_EQ(Text(value), c.as_parsed) << c.in;
    EXPECT_EQ(Text(value, {.numbers = Numbers::kFloat64}), c.as_float64) << c.in;
  }
}

}  // namespace
