// The DSP routes: which the scheme gives, the rounding of values, and reads and writes against simhal.

#include "src/dsp_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "src/controllers.h"
#include "tests/route_fixture.h"

namespace oscbridge {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Replies = std::vector<Message>;

// Each name has its own rounding. GAIN and BOOST go to the nearest half, with ties away from zero:
// 3.26 / 0.5 = 6.52 becomes 7 steps, so 3.5, and -3.25 becomes -3.5. FREQ drops its fraction
// towards zero, DELAY is held at the top of a 32-bit integer, and Q keeps two decimals. Names are
// compared with their case, so "gain" passes through unrounded, as does a name without a rule such
// as ON_OFF.
TEST(Quantize, RoundsByParameterName) {
  struct Case {
    const char* parameter;
    float value;
    float expected;
  };
  for (const Case& c : std::vector<Case>{{"GAIN", 3.26f, 3.5f},
                                         {"GAIN", 3.24f, 3.0f},
                                         {"GAIN", 3.25f, 3.5f},
                                         {"GAIN", -3.25f, -3.5f},
                                         {"BOOST", 1.74f, 1.5f},
                                         {"FREQ", 1000.9f, 1000.0f},
                                         {"FREQ", -0.5f, 0.0f},
                                         {"DELAY", 1e12f, 2147483647.0f},
                                         {"Q", 0.707f, 0.71f},
                                         {"Q", 0.705f, 0.70f},  // the 32-bit 0.705 lies below it
                                         {"gain", 3.26f, 3.26f},
                                         {"ON_OFF", 0.3f, 0.3f}}) {
    // The floats are compared exactly, so a result one bit away from the literal fails. Negative
    // zero still equals the 0.0 expected for FREQ at -0.5.
    EXPECT_EQ(Quantize(c.parameter, c.value), c.expected) << c.parameter << " " << c.value;
  }
}

// Section names are skipped by exact case: FACTORY gives nothing while factory keeps its routes.
// BYPASS comes with each routed block whether or not the scheme lists it, and listing it, as EQ1
// does, adds no second one. TYPE comes with the blocks named FILTER..., again only once when it is
// also a parameter.
TEST(DspRoutes, TheSchemeGivesEveryBlockItsRoutesButTheSkippedSections) {
  testing::LogLines lines;
  // No simhal runs in this test: the addresses come from the scheme alone.
  BoardhalService service("127.0.0.1:1", lines.log);
  testing::KeptReplies replies;
  const auto scheme = nlohmann::json::parse(R"({"projectname": "P", "fs": 48000, "structure": {
      "FACTORY": {"CHL001": {"VOLUME01": {"parameters": {"GAIN": {}}}}},
      "GAINCORRECTION": {"CHL001": {"VOLUME01": {"parameters": {"GAIN": {}}}}},
      "SAFETY": {"CHL001": {"VOLUME01": {"parameters": {"GAIN": {}}}}},
      "INMETERS": {"CHL001": {"VOLUME01": {"parameters": {"GAIN": {}}}}},
      "factory": {"CHL001": {"EQ1": {"parameters": {"GAIN": {}, "BYPASS": {}}}}},
      "OUTPUT": {"CHL001": {"FILTER3": {"parameters": {"TYPE": {}, "FREQ": {}}},
                            "FILTER": {"parameters": {}},
                            "MY BLOCK": {"parameters": {"GAIN": {}}},
                            "A/B": {"parameters": {"GAIN": {}}}}}}})");
  DspScheme decoded;
  ASSERT_TRUE(dsp::Decode(scheme, decoded));
  RouteTable routes;
  RegisterDspRoutes(routes, decoded, service, replies);
  // ElementsAre fixes the order too. Sections and blocks come sorted by byte value, so OUTPUT
  // precedes factory and FILTER precedes FILTER3, although the JSON lists them otherwise. Within a
  // block TYPE and BYPASS stand before the other parameters. "MY BLOCK", whose name holds a space,
  // gives no address at all.
  EXPECT_THAT(routes.Addresses(),
              ElementsAre("/dsp/OUTPUT/CHL001/A/B/BYPASS", "/dsp/OUTPUT/CHL001/A/B/GAIN", "/dsp/OUTPUT/CHL001/FILTER/TYPE",
                          "/dsp/OUTPUT/CHL001/FILTER/BYPASS", "/dsp/OUTPUT/CHL001/FILTER3/TYPE",
                          "/dsp/OUTPUT/CHL001/FILTER3/BYPASS", "/dsp/OUTPUT/CHL001/FILTER3/FREQ",
                          "/dsp/factory/CHL001/EQ1/BYPASS", "/dsp/factory/CHL001/EQ1/GAIN"));
  // A name holding '/' gives routes of six parts, which do nothing.
  routes.Dispatch({"/dsp/OUTPUT/CHL001/A/B/GAIN", {1.0f}});
  EXPECT_THAT(replies.Take(), IsEmpty());
}

// LoadDsp reports each of these as a failed result. The structure of the first scheme is empty, so
// only the text given for fs can fail it.
TEST(DspRoutes, ASchemeOfTheWrongTypeFailsTheStart) {
  progtest::TempFolder folder("oscbridge_scheme");
  folder.Put("bad.json", R"({"fs": "48000", "structure": {}})");
  EXPECT_FALSE(LoadDsp(folder.PathOf("bad.json")));
  // The wrong type sits at the deepest level here, in the value of one parameter, so the types
  // must be checked all the way down.
  folder.Put("value.json", R"({"structure": {"INPUT": {"CHL001": {"V": {"parameters": {"GAIN": {"value": "x"}}}}}}})");
  EXPECT_FALSE(LoadDsp(folder.PathOf("value.json")));
  folder.Put("broken.json", "{");
  EXPECT_FALSE(LoadDsp(folder.PathOf("broken.json")));
  EXPECT_FALSE(LoadDsp(folder.PathOf("missing.json")));
}

// One testing::Routes serves the whole suite, so values written to simhal outlive the test that
// wrote them. A test must write what it later reads and not count on a fresh board.
class DspRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { routes = new testing::Routes(); }
  static void TearDownTestSuite() {
    delete routes;
    routes = nullptr;
  }
  void SetUp() override {
    // Both results are dropped on purpose: the calls empty the records, so that a test sees only
    // the requests and replies it caused itself.
    routes->HalCalls();
    routes->replies.Take();
  }
  // Gives the request texts of one method in call order. An ElementsAre on them therefore checks
  // the number of calls as well as their content.
  static std::vector<std::string> Requests(const char* method) {
    std::vector<std::string> requests;
    for (const auto& call : routes->hal->Calls(method)) requests.push_back(call.request);
    return requests;
  }
  static testing::Routes* routes;
};
testing::Routes* DspRouteTest::routes = nullptr;

constexpr const char* kGain = "/dsp/OUTPUT/CHL001/VOLUME01/GAIN";

// VOLUME01 has BYPASS but no TYPE, which belongs to filter blocks, and the FACTORY section of the
// fixture scheme is left out as a whole.
TEST_F(DspRouteTest, SkippedSectionsHaveNoRoutes) {
  const auto addresses = routes->bridge->routes().Addresses();
  EXPECT_THAT(addresses, Contains("/dsp/OUTPUT/CHL001/FILTER01/TYPE"));
  EXPECT_THAT(addresses, Contains("/dsp/OUTPUT/CHL001/VOLUME01/BYPASS"));
  EXPECT_THAT(addresses, Not(Contains("/dsp/OUTPUT/CHL001/VOLUME01/TYPE")));
  EXPECT_THAT(addresses, Not(Contains("/dsp/FACTORY/CHL001/FILTER01/FREQ")));
}

// The value is rounded before it is sent: simhal gets 3.500000 for 3.26, and the reply carries the
// rounded value, not the one received.
TEST_F(DspRouteTest, AnAbsoluteWriteSendsTheRoundedValueAndRepliesIt) {
  routes->Send({kGain, {3.26f}});
  EXPECT_THAT(Requests("SetValue"), ElementsAre(R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "3.500000")"));
  EXPECT_EQ(routes->replies.Take(), (Replies{{kGain, {3.5f}}}));
  // A message without arguments is a read. Its 3.5 shows that the rounded value is what the board
  // holds.
  routes->Send({kGain, {}});
  EXPECT_EQ(routes->replies.Take(), (Replies{{kGain, {3.5f}}}));
}

// The string RELATIVE as second argument turns the write into a delta, which is rounded like a
// value: 1.2 / 0.5 = 2.4 becomes 2 steps, so 1.0. The new level is not replied.
TEST_F(DspRouteTest, ARelativeWriteSendsADeltaAndNoReply) {
  routes->Send({kGain, {1.2, std::string("RELATIVE")}});
  EXPECT_THAT(Requests("SetValueDelta"), ElementsAre(R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "1.000000")"));
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
  // Empties the record, so that the next check sees only what the following message sent.
  routes->HalCalls();
  // A second argument that is not a string leaves the write absolute: the reply is 1.0 itself, not
  // 1.0 added to the earlier level.
  routes->Send({kGain, {1.2, std::int32_t{5}}});
  EXPECT_THAT(Requests("SetValue"), ElementsAre(R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "1.000000")"));
  EXPECT_EQ(routes->replies.Take(), (Replies{{kGain, {1.0f}}}));
}

TEST_F(DspRouteTest, AValueThatIsNotAFiniteNumberCallsNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  // 1e300 is finite as a double but far beyond the range of a float, so it is refused like the
  // infinities. The text "3" and true are not converted to numbers.
  for (const Argument& value : std::vector<Argument>{std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e300,
                                                     std::string("3"), true}) {
    routes->Send({"/dsp/OUTPUT/CHL001/FILTER01/FREQ", {value}});
    routes->Send({"/dsp/OUTPUT/CHL001/FILTER01/FREQ", {value, std::string("relative")}});
  }
  // No method is named here, so a stray SetValueDelta would show up as well as a SetValue.
  EXPECT_THAT(routes->HalCalls(), IsEmpty());
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
}

// A filter type travels as a number in OSC and as a name to the board: 1 is sent as LP_FILTER and
// read back as 1, while 9 has no name and causes no call. A bypass write replies the number it was
// given, but the board keeps only on or off, so 5 is replied as 5 and then read as 1.
TEST_F(DspRouteTest, FilterTypesAndBypassReadAndWrite) {
  const std::string type = "/dsp/OUTPUT/CHL002/FILTER01/TYPE";
  const std::string bypass = "/dsp/OUTPUT/CHL002/FILTER02/BYPASS";
  routes->Send({type, {std::int32_t{9}}});
  EXPECT_THAT(routes->HalCalls(), IsEmpty());
  routes->Send({type, {std::int32_t{1}}});
  EXPECT_THAT(Requests("SetFilterType"), ElementsAre(R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01" Value: "LP_FILTER")"));
  routes->Send({type, {}});
  routes->Send({bypass, {std::int32_t{5}}});
  routes->Send({bypass, {}});
  routes->Send({bypass, {std::int32_t{0}}});
  routes->Send({bypass, {}});
  // The replies come in pairs, the write and then its read. The refused type 9 left none, so the
  // list starts with type 1.
  EXPECT_EQ(routes->replies.Take(), (Replies{{type, {std::int32_t{1}}},
                                             {type, {std::int32_t{1}}},
                                             {bypass, {std::int32_t{5}}},
                                             {bypass, {std::int32_t{1}}},
                                             {bypass, {std::int32_t{0}}},
                                             {bypass, {std::int32_t{0}}}}));
  // A read that fails at the board gives no reply, rather than a made-up 0 that a client would
  // take for "not bypassed".
  routes->hal->Fail("GetBlockBypassStatus", grpc::StatusCode::UNAVAILABLE, "dsp busy", 1);
  routes->Send({bypass, {}});
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
}

// Send returns the number of routes that matched, one for each of the four output channels. The
// integer 1 is replied as the float 1.0, since ON_OFF is an ordinary parameter.
TEST_F(DspRouteTest, AWildcardWriteRepliesOncePerMatchingChannel) {
  EXPECT_EQ(routes->Send({"/dsp/OUTPUT/*/MUTE01/ON_OFF", {std::int32_t{1}}}), 4u);
  Replies expected;
  for (const char* channel : {"CHL001", "CHL002", "CHL003", "CHL004"}) {
    expected.push_back({std::string("/dsp/OUTPUT/") + channel + "/MUTE01/ON_OFF", {1.0f}});
    // The fallback of -1 makes a value that was never written fail the comparison.
    EXPECT_EQ(routes->hal->Value("OUTPUT", channel, "MUTE01", "ON_OFF").value_or(-1), 1.0f);
  }
  EXPECT_EQ(routes->replies.Take(), expected);
}

}  // namespace
}  // namespace oscbridge
