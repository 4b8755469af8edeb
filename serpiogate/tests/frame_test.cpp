// Binding, answers, numbers, MarshalProto, the address table, the platform file, WriteFileSync and
// the controller registry.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "fake_exchange.h"
#include "frame/address.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/marshal_proto.h"
#include "frame/numbers.h"
#include "frame/partial_update.h"
#include "frame/platform.h"
#include "frame/registry.h"
#include "frame/write_file.h"
#include "gateway_testing.pb.h"
#include "jsontext/reader.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using testing::FakeExchange;

// A request record as the areas have them.
struct BypassDto {
  bool Value = false;
  // The default is a marker: a section still reading "kept" after binding shows that the body did
  // not touch the field.
  std::string Section = "kept";
};

// The reads hand back nothing that is used here; the outcome comes out of Finish, so Finish has to
// be the last call.
basekit::Result<void> Decode(const nlohmann::json& object, BypassDto& dto) {
  jsontext::ObjectReader in(object);
  in.Read("Value", dto.Value);
  in.Read("Section", dto.Section);
  return in.Finish();
}

struct GenericResponse {
  std::string Type;
  std::string Result;
};

// The fields are written in the order of these calls. The answer test compares the text byte for
// byte, so swapping them would break it.
void Encode(jsontext::Writer& out, const GenericResponse& response) {
  out.BeginObject();
  out.Field("Type", response.Type);
  out.Field("Result", response.Result);
  out.EndObject();
}

TEST(BindingTest, DecodesJsonBodiesByTheRecordRules) {
  struct Case {
    std::string body;
    bool ok;
    bool value;
    std::string section;
    std::string error;
  };
  // The two bodies without content, one of them just white space, fail as EOF instead of counting
  // as an empty object. In each failing case the record is expected to hold its defaults.
  const Case cases[] = {
      {R"({"Value":true,"Section":"INPUT"})", true, true, "INPUT", ""},
      {R"({"value":true})", true, true, "kept", ""},            // another letter case
      {R"({"Value":true,"Extra":[1,2]})", true, true, "kept", ""},  // unknown keys ignored
      {R"({})", true, false, "kept", ""},                       // absent keys keep their values
      {"", false, false, "kept", "EOF"},
      {"  \n", false, false, "kept", "EOF"},
      {R"({"Value":"yes"})", false, false, "kept", "json: cannot unmarshal string into field Value of type bool"},
  };
  for (const auto& c : cases) {
    FakeExchange exchange("PUT", "/x", c.body);
    Context context(exchange);
    BypassDto dto;
    const auto bound = BindJSON(context, dto);
    EXPECT_EQ(bound.has_value(), c.ok) << c.body;
    if (!bound) {
      EXPECT_EQ(bound.error().Text(), c.error) << c.body;
    }
    EXPECT_EQ(dto.Value, c.value) << c.body;
    EXPECT_EQ(dto.Section, c.section) << c.body;
  }
  FakeExchange broken("PUT", "/x", "{\"Value\":");
  Context context(broken);
  BypassDto dto;
  const auto bound = BindJSON(context, dto);
  ASSERT_FALSE(bound);
  EXPECT_TRUE(bound.error().Text().starts_with("json: ")) << bound.error().Text();
}

TEST(BindingTest, TellsAnAbsentKeyFromANullOne) {
  FakeExchange exchange("PUT", "/x", R"({"gain":null,"Mute":false})");
  Context context(exchange);
  auto value = BindJSONValue(context);
  ASSERT_TRUE(value);
  // Keys match in any letter case: Gain finds gain, and mute finds Mute. A key holding false is
  // still present, so presence says nothing about the value.
  EXPECT_EQ(KeyState(*value, "Gain"), Presence::kNull);
  EXPECT_EQ(KeyState(*value, "mute"), Presence::kPresent);
  EXPECT_EQ(KeyState(*value, "Delay"), Presence::kAbsent);
}

TEST(NumbersTest, ParsesWithTheParsersTexts) {
  struct Case {
    std::string text;
    bool ok;
    float value;
    std::string error;
  };
  // Hexadecimal floats carry a binary exponent, so 0x1p-2 is 1 times 2 to the power of -2, or
  // 0.25. The range is that of a 32-bit float, with a maximum of about 3.4e38: 1e40 and -1e39 are
  // refused, while 1e-50 is too small to represent and becomes 0 without an error.
  const Case cases[] = {
      {"-3.5", true, -3.5f, ""},
      {"1", true, 1.0f, ""},
      {"+2e3", true, 2000.0f, ""},
      {".5", true, 0.5f, ""},
      {"0x1p-2", true, 0.25f, ""},
      {"1e-50", true, 0.0f, ""},  // underflow rounds to zero
      {"abc", false, 0, R"(strconv.ParseFloat: parsing "abc": invalid syntax)"},
      {"delta", false, 0, R"(strconv.ParseFloat: parsing "delta": invalid syntax)"},
      {"", false, 0, R"(strconv.ParseFloat: parsing "": invalid syntax)"},
      {"1.5x", false, 0, R"(strconv.ParseFloat: parsing "1.5x": invalid syntax)"},
      {"1e40", false, 0, R"(strconv.ParseFloat: parsing "1e40": value out of range)"},
      {"-1e39", false, 0, R"(strconv.ParseFloat: parsing "-1e39": value out of range)"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseFloat32(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, c.value) << c.text;
    }
    if (!parsed) {
      EXPECT_EQ(parsed.error().Text(), c.error) << c.text;
    }
  }
  EXPECT_EQ(*ParseFloat64("1e40"), 1e40);

  // The second argument is the width in bits and sets the limits: 32 signed bits end at
  // 2147483647, so 2147483648 is one too many, and 8 unsigned bits end at 255.
  EXPECT_EQ(*ParseInt("-2147483648", 32), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ParseInt("2147483648", 32).error().Text(), R"(strconv.ParseInt: parsing "2147483648": value out of range)");
  EXPECT_EQ(ParseInt("12a", 64).error().Text(), R"(strconv.ParseInt: parsing "12a": invalid syntax)");
  EXPECT_EQ(*ParseUint("255", 8), 255u);
  EXPECT_EQ(ParseUint("256", 8).error().Text(), R"(strconv.ParseUint: parsing "256": value out of range)");
  EXPECT_EQ(*ParseBool("True"), true);
  EXPECT_EQ(*ParseBool("0"), false);
  EXPECT_EQ(ParseBool("yes").error().Text(), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
}

// The words for infinity (with or without a sign) and not-a-number (without one), in any case;
// nothing else that the C library would read as one of them.
TEST(NumbersTest, TakesExactlyTheWordsForInfinityAndNotANumber) {
  enum Kind { kNaN, kPlusInf, kMinusInf, kRefused };
  // strtod would take several of the refused texts: it skips the blank in front of 1, reads
  // nan(12) as a NaN and stops after inf in infin. Here the whole text has to match, and the
  // beginning of a word is not enough.
  const std::pair<std::string, Kind> cases[] = {
      {"nan", kNaN},         {"NaN", kNaN},           {"nAN", kNaN},           {"inf", kPlusInf},
      {"+Inf", kPlusInf},    {"INFINITY", kPlusInf},  {"+infinity", kPlusInf}, {"-inf", kMinusInf},
      {"-Infinity", kMinusInf},
      {"-nan", kRefused},    {"+nan", kRefused},      {"-NaN", kRefused},      {"nan(12)", kRefused},
      {"NAN()", kRefused},   {"-nan(1)", kRefused},   {"infin", kRefused},     {"infinityx", kRefused},
      {"--inf", kRefused},   {"+-1", kRefused},       {"-+1", kRefused},       {"0x-1p3", kRefused},
      {"-0x-1p3", kRefused}, {"0xnan(p)", kRefused},  {"0xinfp", kRefused},    {"+", kRefused},
      {"-", kRefused},       {"e5", kRefused},        {" 1", kRefused},
  };
  for (const auto& [text, kind] : cases) {
    const auto narrow = ParseFloat32(text);
    // Both widths go through the same checks. Widening a float to double keeps NaN, infinity and
    // the sign, and an error is passed on unchanged.
    const basekit::Result<double> widened = narrow ? basekit::Result<double>(*narrow) : std::unexpected(narrow.error());
    for (const auto& parsed : {ParseFloat64(text), widened}) {
      switch (kind) {
        case kNaN: EXPECT_TRUE(parsed && std::isnan(*parsed)) << text; break;
        case kPlusInf: EXPECT_TRUE(parsed && std::isinf(*parsed) && *parsed > 0) << text; break;
        case kMinusInf: EXPECT_TRUE(parsed && std::isinf(*parsed) && *parsed < 0) << text; break;
        case kRefused:
          ASSERT_FALSE(parsed) << text << " gave " << *parsed;
          EXPECT_EQ(parsed.error().Text(), "strconv.ParseFloat: parsing " + basekit::Quote(text) + ": invalid syntax");
          break;
      }
    }
  }
}

TEST(AnswersTest, WritesTheFourKindsOfAnswer) {
  struct Case {
    std::function<void(Context&)> answer;
    int status;
    std::string body;
    std::string type;
  };
  // The escape is decoded to a less-than sign here and has to be written escaped again. ReplyValue
  // gives the keys in sorted order, as nlohmann::json keeps them, and writes 1.0 as 1; Reply keeps
  // the order of the record's encoder.
  nlohmann::json value = nlohmann::json::parse(R"({"b":1.0,"a":[2.5,null],"c":{"z":true,"y":"\u003c"}})");
  const Case cases[] = {
      {[](Context& c) { Ok(c); }, 200, "", ""},
      {[](Context& c) { Reply(c, GenericResponse{"text", "ok"}); }, 200, R"({"Type":"text","Result":"ok"})",
       "application/json; charset=utf-8"},
      {[&](Context& c) { ReplyValue(c, value); }, 200, R"({"a":[2.5,null],"b":1,"c":{"y":"\u003c","z":true}})",
       "application/json; charset=utf-8"},
      {[](Context& c) { BadRequest(c, basekit::Error("strconv.ParseFloat: parsing \"x\": invalid syntax")); }, 400,
       R"({"status":400,"msg":"strconv.ParseFloat: parsing \"x\": invalid syntax"})", "application/json; charset=utf-8"},
      {[](Context& c) { InternalError(c, basekit::Error("rpc error: code = Unavailable desc = down")); }, 500,
       R"({"status":500,"msg":"rpc error: code = Unavailable desc = down"})", "application/json; charset=utf-8"},
  };
  for (const auto& c : cases) {
    FakeExchange exchange("GET", "/x");
    Context context(exchange);
    c.answer(context);
    // Sends the head for an answer without a body, such as that of Ok; a written body has already
    // sent it.
    context.WriteHeaderNow();
    EXPECT_EQ(exchange.Result().status, c.status) << c.body;
    EXPECT_EQ(exchange.Result().body, c.body);
    EXPECT_EQ(exchange.Result().Header("Content-Type"), c.type) << c.body;
    // Error answers also have to leave the context aborted; the successful ones are not checked
    // for it.
    if (c.status >= 400) {
      EXPECT_TRUE(context.IsAborted());
    }
  }
}

TEST(MarshalProtoTest, WritesEveryFieldUnderItsSchemaName) {
  gatewaytesting::Everything empty;
  auto text = MarshalProtoText(empty);
  ASSERT_TRUE(text) << text.error().Text();
  // Fields without a value are written too: an unset message as null, lists as [] and the map as
  // {}. 64-bit integers are texts. The oneof member Right is the exception, absent until it is
  // set.
  EXPECT_EQ(*text,
            R"({"Count":0,"Big":"0","Huge":"0","Gain":0,"Ratio":0,"Enabled":false,"Text":"","Blob":"","Mode":0,)"
            R"("Child":null,"Names":[],"Children":[],"Levels":{},"Stamps":[],"lower_case_name":0})");

  gatewaytesting::Everything full;
  full.set_count(-7);
  // This is 2 to the power of 53 plus 1, the first whole number a double cannot hold. Written as a
  // text it survives readers that turn numbers into doubles.
  full.set_big(9007199254740993);
  full.set_huge(18446744073709551615u);
  // Has to come out as 0.1. Simply widened to double, the float would read 0.10000000149011612.
  full.set_gain(0.1f);
  full.set_ratio(std::numeric_limits<double>::infinity());
  full.set_enabled(true);
  full.set_text("a<b");
  full.set_blob("hi!?");
  full.set_mode(gatewaytesting::MODE_ON);
  full.mutable_child()->set_name("kid");
  full.add_names("x");
  full.add_children();
#if !defined(__SANITIZE_THREAD__)
  // Reading a map field through reflection crashes inside Debian's uninstrumented protobuf library
  // under the thread sanitizer; no contract of the system has a map field, so the other builds test it.
  (*full.mutable_levels())["CHL001"] = 3;
  constexpr std::string_view kLevels = R"({"CHL001": 3})";
#else
  constexpr std::string_view kLevels = "{}";
#endif
  full.set_right(4);
  full.add_stamps(-1);
  auto value = MarshalProto(full);
  ASSERT_TRUE(value) << value.error().Text();
  auto expected = nlohmann::json::parse(R"({
    "Count": -7, "Big": "9007199254740993", "Huge": "18446744073709551615", "Gain": 0.1, "Ratio": "Infinity",
    "Enabled": true, "Text": "a<b", "Blob": "aGkhPw==", "Mode": 1, "Child": {"Name": "kid"}, "Names": ["x"],
    "Children": [{"Name": ""}], "Levels": null, "Right": 4, "Stamps": ["-1"], "lower_case_name": 0})");
  // Puts in the map this build has filled, or an empty one. Parsed values are compared, so key
  // order does not matter here, unlike in the text above.
  expected["Levels"] = nlohmann::json::parse(kLevels);
  EXPECT_EQ(*value, expected) << value->dump();
}

// The direct form: what is set, under the schema's names in schema order.
TEST(DirectProtoTest, WritesWhatIsSetAndLeavesZeroValuesOut) {
  using gatewaytesting::Everything;
  struct Case {
    std::string_view name;
    std::function<void(Everything&)> fill;
    std::string_view text;
  };
  const Case cases[] = {
      {"nothing set", [](Everything&) {}, "{}"},
      {"zero values given", [](Everything& m) {
         // These fields do not record that they were set, so a zero given on purpose looks the
         // same as no value and is left out. A sub-message and a oneof member do record it and are
         // written even when empty or zero.
         m.set_count(0);
         m.set_text("");
         m.set_enabled(false);
         m.set_blob("");
         m.set_mode(gatewaytesting::MODE_OFF);
       }, "{}"},
      {"a set sub-message that is empty", [](Everything& m) { m.mutable_child(); }, R"({"Child":{}})"},
      {"a sub-message with a value", [](Everything& m) { m.mutable_child()->set_name("kid"); },
       R"({"Child":{"Name":"kid"}})"},
      {"lists write every element", [](Everything& m) {
         // List elements are not subject to the zero rule: dropping the empty name would shift the
         // others.
         m.add_names("");
         m.add_names("x");
         m.add_children();
         m.add_stamps(-1);
         m.add_stamps(0);
       }, R"({"Names":["","x"],"Children":[{}],"Stamps":[-1,0]})"},
      {"an enum is its number", [](Everything& m) { m.set_mode(gatewaytesting::MODE_ON); }, R"({"Mode":1})"},
      {"64-bit integers are numbers", [](Everything& m) {
         // Numbers here, where MarshalProto writes texts. Both values lie beyond what a double
         // holds exactly, so they must not pass through one.
         m.set_big(-9007199254740993);
         m.set_huge(18446744073709551615u);
       }, R"({"Big":-9007199254740993,"Huge":18446744073709551615})"},
      {"bytes are base64", [](Everything& m) { m.set_blob("hi!?"); }, R"({"Blob":"aGkhPw=="})"},
      {"floats in their shortest form", [](Everything& m) {
         m.set_gain(0.1f);
         m.set_ratio(1e21);
       }, R"({"Gain":0.1,"Ratio":1e+21})"},
      {"a oneof member given as zero", [](Everything& m) { m.set_right(0); }, R"({"Right":0})"},
      {"the record escapes", [](Everything& m) { m.set_text("a<b&\"c\""); }, R"({"Text":"a\u003cb\u0026\"c\""})"},
      {"schema order, not the order set", [](Everything& m) {
         // Set from last to first, so the expected order can come just from the schema.
         m.set_lower_case_name(-2);
         m.set_enabled(true);
         m.set_count(3);
       }, R"({"Count":3,"Enabled":true,"lower_case_name":-2})"},
  };
  for (const auto& c : cases) {
    Everything message;
    c.fill(message);
    auto text = DirectProto(message);
    ASSERT_TRUE(text) << c.name << ": " << text.error().Text();
    EXPECT_EQ(*text, c.text) << c.name;
  }

  auto empty = DirectProto(gatewaytesting::Empty());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{}") << "a message without fields";

  Everything not_a_number;
  // JSON has no number for NaN, and this form refuses the message, whereas MarshalProto above
  // writes infinity as the text Infinity.
  not_a_number.set_ratio(std::nan(""));
  auto refused = DirectProto(not_a_number);
  ASSERT_FALSE(refused) << *refused;
  EXPECT_EQ(refused.error().Text(), "json: unsupported value: NaN");
}

TEST(DirectProtoTest, AnswersWithTheFormOrTheEncodersError) {
  gatewaytesting::Everything message;
  message.mutable_child()->set_name("kid");
  FakeExchange exchange("GET", "/x");
  Context c(exchange);
  ReplyDirect(c, message);
  EXPECT_EQ(exchange.Result().status, 200);
  EXPECT_EQ(exchange.Result().body, R"({"Child":{"Name":"kid"}})");
  EXPECT_EQ(exchange.Result().Header("Content-Type"), "application/json; charset=utf-8");

  // The child is still set, yet none of it may reach the body: the message has to be encoded in
  // full before anything is sent, or the status could no longer become 500.
  message.set_gain(std::numeric_limits<float>::infinity());
  FakeExchange failing("GET", "/x");
  Context f(failing);
  ReplyDirect(f, message);
  EXPECT_EQ(failing.Result().status, 500);
  EXPECT_EQ(failing.Result().body, R"({"status":500,"msg":"json: unsupported value: +Inf"})");
}

TEST(PartialUpdateTest, AppliesTheGivenKeysInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    std::string_view name;
    std::optional<int> first;
    std::optional<bool> second;
    std::optional<std::string> third;
    std::string_view failing;  // the step that fails, if given
    std::vector<std::string> calls;
    std::string_view error;
  };
  // An empty optional means the key was not given. In the fifth case first runs with 2, second
  // runs with false and fails, and third never sees its y.
  const Case cases[] = {
      {"nothing given", {}, {}, {}, "", {}, ""},
      {"all given", 1, true, "x", "", {"first 1", "second true", "third x"}, ""},
      {"zero values are given values", 0, false, "", "", {"first 0", "second false", "third "}, ""},
      {"only some", {}, true, {}, "", {"second true"}, ""},
      {"the failure stops the rest", 2, false, "y", "second", {"first 2", "second false"}, "second failed"},
      {"a failure of the last", {}, {}, "z", "third", {"third z"}, "third failed"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    const auto step = [&](std::string name) {
      // name is copied because the parameter is gone once step returns, while calls and c outlive
      // the steps. The generic parameter lets one lambda take the int, the bool and the string.
      return [&calls, &c, name](const auto& value) -> basekit::Result<void> {
        // Noted before the failure is decided, so a failing step is in the list too.
        calls.push_back(name + " " + basekit::Format("%v", value));
        if (c.failing == name) return basekit::Fail(name + " failed");
        return {};
      };
    };
    const auto applied = ApplyGiven(Given(c.first, step("first")), Given(c.second, step("second")),
                                    Given(c.third, step("third")));
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(applied ? "" : applied.error().Text(), c.error) << c.name;
  }
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // Environment variables belong to the whole process, so a value left behind would reach the
  // tests that run after. remove_all does nothing when a test made no folder.
  void TearDown() override {
    ::unsetenv("DSP_GRPC_SERVER_URL");
    ::unsetenv(kAmplifierFileVariable);
    fs::remove_all(folder_);
  }
  fs::path folder_ = fs::temp_directory_path() / ("frame_test." + std::to_string(::getpid()));
};

TEST_F(EnvironmentTest, FindsEachDaemonInTheAddressTable) {
  EXPECT_EQ(*GetGrpcServerAddress("dsp"), "127.0.0.1:60060");
  ::setenv("DSP_GRPC_SERVER_URL", "127.0.0.1:41000", 1);
  // The variable is read again at this call; an address cached by the call above would fail here.
  EXPECT_EQ(*GetGrpcServerAddress("dsp"), "127.0.0.1:41000");
  ::setenv("DSP_GRPC_SERVER_URL", "", 1);
  // An empty variable counts as unset and gives the default address. The server's name is found in
  // another letter case.
  EXPECT_EQ(*GetGrpcServerAddress("DSP"), "127.0.0.1:60060");
  EXPECT_EQ(GetGrpcServerAddress("NoSuch").error().Text(), "no configuration found for server NoSuch");
}

TEST_F(EnvironmentTest, ReadsThePlatformFromTheAmplifierFile) {
  fs::create_directories(folder_);
  const std::string file = (folder_ / "amplifier.json").string();
  ::setenv(kAmplifierFileVariable, file.c_str(), 1);
  struct Case {
    std::optional<std::string> text;
    std::string platform;
    bool error;
  };
  // The match is exact: IMX8 and a missing platform both give rpi4 without an error. A file that
  // is absent, is not JSON or holds a platform of the wrong type gives rpi4 as well, but with the
  // error set.
  const Case cases[] = {
      {R"({"platform":"imx8","model":"X"})", "imx8", false},
      {R"({"platform":"IMX8"})", "rpi4", false},
      {R"({"platform":"rpi4"})", "rpi4", false},
      {R"({})", "rpi4", false},
      {"not json", "rpi4", true},
      {R"({"platform":8})", "rpi4", true},
      {std::nullopt, "rpi4", true},
  };
  for (const auto& c : cases) {
    // Clears away the file of the case before; the last case writes none and has to find none.
    fs::remove(file);
    if (c.text) std::ofstream(file) << *c.text;
    const Platform platform = IdentifySystemPlatform();
    EXPECT_EQ(platform.name, c.platform) << c.text.value_or("(no file)");
    EXPECT_EQ(platform.error.has_value(), c.error) << c.text.value_or("(no file)");
  }
}

TEST_F(EnvironmentTest, WriteFileSyncLeavesExactlyTheNewBytes) {
  fs::create_directories(folder_);
  const std::string file = (folder_ / "security.json").string();
  ASSERT_TRUE(WriteFileSync(file, "a much longer text than the next one"));
  // Shorter than the first text, so a file that was not cut to length would still end in the old
  // bytes.
  ASSERT_TRUE(WriteFileSync(file, "short"));
  EXPECT_EQ(*basekit::ReadFile(file), "short");
  const auto missing = WriteFileSync((folder_ / "no" / "such.json").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + (folder_ / "no" / "such.json").string() + ": no such file or directory");
}

// Controllers for the registry: each notes its Init, one fails.
std::vector<std::string>* inits = nullptr;

template <bool kFails>
class NoteController : public Controller {
 public:
  basekit::Result<void> Init(Router&, std::string_view key) override {
    // Noted before the failure, so that a controller whose Init fails is counted as well. The note
    // goes through the global inits because the controllers are made through Make and the test
    // holds no reference to them.
    inits->push_back(std::string(key));
    if (kFails) return basekit::Fail("no configuration found for server " + std::string(key));
    return {};
  }
};

// A controller of an area that uses the board's files: it notes the data folder it was made with.
class BoardController : public Controller {
 public:
  explicit BoardController(const BoardPaths& board) : data_(board.data) {}
  basekit::Result<void> Init(Router&, std::string_view key) override {
    inits->push_back(std::string(key) + " " + data_);
    return {};
  }

 private:
  std::string data_;
};

TEST(RegistryTest, HandsTheBoardPathsToTheAreasThatTakeThem) {
  std::vector<std::string> noted;
  inits = &noted;
  basekit::Logger log(basekit::LogStyle::kPlain, [](std::string_view) {});
  // Make serves both kinds: a controller without a constructor for BoardPaths is made plainly, and
  // one that has it is given the registry's paths.
  const AreaRegistration areas[] = {{"plain", Make<NoteController<false>>}, {"system", Make<BoardController>}};
  Router router(log);
  ControllerRegistry registry(BoardPaths{.data = "/tmp/stack/data"});
  ASSERT_TRUE(registry.InitControllers(router, areas, log, [] { return Platform{"rpi4", std::nullopt}; }));
  EXPECT_EQ(noted, (std::vector<std::string>{"plain", "system /tmp/stack/data"}));
  EXPECT_EQ(BoardPaths().data, "/data") << "the board's own paths are the defaults";
  inits = nullptr;
}

TEST(RegistryTest, InitialisesTheControllersOfThePlatform) {
  std::vector<std::string> noted;
  inits = &noted;
  std::vector<std::string> lines;
  basekit::Logger log(basekit::LogStyle::kPlain, [&](std::string_view line) { lines.push_back(std::string(line)); });
  // An area without a platform rule, like system, is present on both platforms. Of the three
  // areas, two are therefore left on each.
  const AreaRegistration areas[] = {
      {"netwarden", Make<NoteController<false>>, Platforms::kImx8Only},
      {"network", Make<NoteController<false>>, Platforms::kNotImx8},
      {"system", Make<NoteController<false>>},
  };
  struct Case {
    Platform platform;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"imx8", std::nullopt}, {"netwarden", "system"}},
      {{"rpi4", std::nullopt}, {"network", "system"}},
      {{"rpi4", basekit::Error("open /etc/vantrel/configurations/amplifier.json: no such file or directory")},
       {"network", "system"}},
  };
  for (const auto& c : cases) {
    noted.clear();
    lines.clear();
    Router router(log);
    ControllerRegistry registry;
    ASSERT_TRUE(registry.InitControllers(router, areas, log, [&] { return c.platform; }));
    // Sorted so that the test does not depend on the order in which the areas are initialised.
    std::sort(noted.begin(), noted.end());
    EXPECT_EQ(noted, c.keys);
    EXPECT_EQ(registry.Controllers().size(), 2u);
    // A platform that could not be identified does not stop the start: the areas of rpi4 are set
    // up and the error becomes one log line.
    if (c.platform.error) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].substr(20),
                "cannot identify system platform : open /etc/vantrel/configurations/amplifier.json: no such file or "
                "directory\n");
    }
  }
  // The first error stops the start.
  const AreaRegistration failing[] = {{"a", Make<NoteController<true>>}, {"b", Make<NoteController<true>>}};
  noted.clear();
  Router router(log);
  ControllerRegistry registry;
  const auto started = registry.InitControllers(router, failing, log, [] { return Platform{"rpi4", std::nullopt}; });
  ASSERT_FALSE(started);
  // Both controllers fail, so a single note proves that the second was not tried, whichever came
  // first. The expected error is built from the name that was noted.
  EXPECT_EQ(noted.size(), 1u);
  EXPECT_EQ(started.error().Text(), "no configuration found for server " + noted[0]);
  inits = nullptr;
}

}  // namespace
}  // namespace serpiogate
