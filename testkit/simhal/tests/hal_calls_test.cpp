// Every HAL call that a client of the system makes, driven through the generated clients against
// simhal: the request, the reply the clients parse, and the state change that a later call shows.
// Each scenario runs on a fresh simhal.

#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "support.h"

namespace simhal::testing {
namespace {

// What a call gave, with the reply held through its protobuf base class so that steps with
// different reply types fit in one table. The reply is allocated before the call, so it is there,
// though not meaningful, when the status is an error.
struct Outcome {
  grpc::Status status;
  std::unique_ptr<google::protobuf::Message> reply;
};

// One rpc with its request and reply types hidden behind a function that takes the request as
// text. The name is a view and does not own its characters; the macros below give it a string
// literal, which lives as long as the program.
struct Rpc {
  std::string_view name;
  std::function<Outcome(Hal&, std::string_view request)> invoke;
};

// Turns a pointer to a generated stub method into an Rpc. The compiler deduces the stub, request
// and reply types from the pointer, so a table entry needs no types of its own. Just methods with
// this unary signature match: a server-streaming method returns a reader and takes no reply, so it
// does not compile here.
template <class Stub, class Request, class Reply>
Rpc MakeRpc(std::string_view name, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*)) {
  // The closure captures the method pointer alone and gets the Hal on each call. The table can
  // therefore be built once and used with a different simhal for each scenario.
  return {name, [method](Hal& hal, std::string_view text) {
            Stub* stub = nullptr;
            // The choice has to be made at compile time. The two stub classes are unrelated types,
            // so with a plain if the branch for the other service would assign the wrong pointer
            // type and fail to compile. Whatever is not the DSP stub is taken to be the device
            // stub.
            if constexpr (std::is_same_v<Stub, hal::DspFunctions::Stub>) stub = hal.dsp.get();
            else stub = hal.device.get();
            auto request = Text<Request>(text);
            auto reply = std::make_unique<Reply>();
            // The context belongs to this one call. A scenario calls several rpcs in a row, and a
            // context shared between them would break gRPC's rule of one call per context.
            grpc::ClientContext context;
            grpc::Status status = (stub->*method)(&context, request, reply.get());
            return Outcome{status, std::move(reply)};
          }};
}

// The same token gives both the text of the name and the stub member, so the name shown in a
// failure cannot differ from the method called. DSP(GetValue) becomes MakeRpc("GetValue",
// &hal::DspFunctions::Stub::GetValue).
#define DSP(method) MakeRpc(#method, &hal::DspFunctions::Stub::method)
#define DEVICE(method) MakeRpc(#method, &hal::DeviceFunctions::Stub::method)

using Check = std::function<void(const google::protobuf::Message&)>;

// One call and what is expected of it. The runner looks at `error` first, then at `check`, and at
// `reply` when both are unset. A step that gives just an rpc and a request therefore demands
// success and an empty reply. The views point at string literals; text built at run time would
// have to outlive the table.
struct Step {
  Rpc rpc;
  std::string_view request;
  std::string_view reply = {};  // the whole reply in text form ("" for an empty reply)
  // To expect an error, a table row passes {} for the reply and then the text. The text is
  // compared in full, so its odd spaces and punctuation are part of the expectation.
  std::string_view error = {};  // when set: the call fails with UNKNOWN and this text
  // Used for replies that are too large to write out or where just some fields matter. It comes
  // after `reply` and `error`, so rows with a check pass {} for both of them.
  Check check = {};             // when set: checks the reply instead of `reply`
};

// A named run of steps on one simhal. The steps build on each other's state, so their order
// matters, while nothing carries over to the next scenario. The name also becomes part of the test
// name, which sets rules for it; see ScenarioName.
struct Scenario {
  std::string_view name;
  std::vector<Step> steps;
};

// A check of a GenericResponse whose Result is JSON text.
Check Json(std::function<void(const nlohmann::json&)> check) {
  // The check is captured by value, because the returned function is stored in the table and runs
  // long after Json() has returned.
  return [check](const google::protobuf::Message& message) {
    // A cast to a reference throws std::bad_cast when the rpc answers with another message type.
    // Using Json() on the wrong rpc thus fails the test instead of reading a wrong object.
    const auto& reply = dynamic_cast<const hal::GenericResponse&>(message);
    EXPECT_EQ(reply.type(), "json");
    // The `false` turns exceptions off, so bad JSON gives a discarded value. The assert below then
    // prints the text that did not parse and leaves before the check can use that value.
    auto json = nlohmann::json::parse(reply.result(), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << reply.result();
    check(json);
  };
}

// ---- Requests used by many scenarios --------------------------------------------------------------

constexpr std::string_view kOutputGain = R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN")";
// Names a block without a parameter, for the calls that act on a whole block, such as bypass and
// restore. It is the same block as in kOutputGain, so a scenario can bypass it here and read the
// effect on its gain there.
constexpr std::string_view kOutputVolume = R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01")";

// Holds the table in a function-local static, so it is built once, on first use, and handed out by
// reference. A new call is covered by adding a scenario; the instantiation further down picks it
// up. Requests and replies are protobuf text format, so a misspelt field is found when the test
// runs, not when it compiles.
const std::vector<Scenario>& Scenarios() {
  // Many rows set a value and read it back, as a setter's own reply is empty. In the delta
  // scenario the gain goes -6 + -2.5 = -8.5, and then -8.5 + 30 = 21.5, which is held at the upper
  // limit of 12. The equaliser row works the same way: a boost of 40 reads back as 15. Values in
  // replies are strings, so "12" in place of "12.000000" would be a mismatch.
  static const std::vector<Scenario> scenarios = {
      // ---- Values -----------------------------------------------------------------------------
      {"a value reads as six decimals",
       {{DSP(GetValue), kOutputGain, R"(Type: "float" Result: "0.000000")"}}},
      {"a value set in any case reads back",
       {{DSP(SetValue), R"(Section: "output" Channel: "chl002" Block: "volume01" Parameter: "gain" Value: "-6.000000")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN")",
         R"(Type: "float" Result: "-6.000000")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "0.000000")"}}},
      {"a value beyond its limits is clamped",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "20.000000")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "12.000000")"}}},
      {"a delta adds to the value, a negative one lowers it",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.000000")"},
        {DSP(SetValueDelta), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-2.500000")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "-8.500000")"},
        {DSP(SetValueDelta), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "30.000000")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "12.000000")"}}},
      {"a mute reads as an integer, as the routing matrix is read",
       {{DSP(GetValue), R"(Section: "MATRIX" Channel: "CHL002" Block: "MUTE02" Parameter: "ON_OFF")", R"(Type: "int" Result: "0")"},
        {DSP(GetValue), R"(Section: "MATRIX" Channel: "CHL002" Block: "MUTE01" Parameter: "ON_OFF")", R"(Type: "int" Result: "1")"},
        {DSP(SetValue), R"(Section: "MATRIX" Channel: "CHL002" Block: "MUTE01" Parameter: "ON_OFF" Value: "0")"},
        {DSP(GetValue), R"(Section: "MATRIX" Channel: "CHL002" Block: "MUTE01" Parameter: "ON_OFF")", R"(Type: "int" Result: "0")"},
        {DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL004" Block: "MUTE01" Parameter: "ON_OFF" Value: "1")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL004" Block: "MUTE01" Parameter: "on_off")", R"(Type: "int" Result: "1")"}}},
      {"value errors carry the daemon's texts",
       {{DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME09" Parameter: "GAIN")", {},
         "error: block {Section:OUTPUT Channel:CHL001 Block:VOLUME09} doesn't exist"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "FREQ")", {},
         "cannot find parameter FREQ in block {Section:OUTPUT Channel:CHL001 Block:VOLUME01}"},
        {DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "loud")", {},
         R"(strconv.ParseFloat: parsing "loud": invalid syntax)"},
        {DSP(SetValue), R"(Section: "FACTORY" Channel: "CHL001" Block: "RBACK-1" Parameter: "LEVEL" Value: "0")", {},
         "error: write on block RBACK-1 not allowed"},
        {DSP(SetValue), R"(Section: "FACTORY" Channel: "CHL001" Block: "RMSCMP01" Parameter: "ratio" Value: "2")", {},
         "error: write on block RMSCMP01 not allowed"}}},
      {"filter types read with an empty parameter and are set by either name",
       {{DSP(GetFilterType), R"(Section: "FACTORY" Channel: "CHL001" Block: "FILTER01")",
         R"(Type: "string" Result: "HP_BUTT_FILTER")"},
        {DSP(SetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01" Parameter: "type" Value: "lp_filter")"},
        {DSP(GetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01")",
         R"(Type: "string" Result: "LP_FILTER")"},
        {DSP(SetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01" Value: "PEAKING")"},
        {DSP(GetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01")",
         R"(Type: "string" Result: "PARAMETRIC_FILTER")"},
        {DSP(SetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01" Value: "NOTCH")", {},
         "filter name 'NOTCH' not valid"},
        {DSP(SetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Value: "LP_FILTER")", {},
         "filter name 'OUTPUT_LEVEL' not valid"}}},
      {"a channel's filters are copied with their types",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER02" Parameter: "FREQ" Value: "500.000000")"},
        {DSP(SetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER02" Value: "HS_FILTER")"},
        {DSP(CopyChannelFilters), R"(Section: "OUTPUT" Channel: "CHL001" Destination: "CHL003")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL003" Block: "FILTER02" Parameter: "FREQ")",
         R"(Type: "float" Result: "500.000000")"},
        {DSP(GetFilterType), R"(Section: "OUTPUT" Channel: "CHL003" Block: "FILTER02")",
         R"(Type: "string" Result: "HS_FILTER")"},
        {DSP(CopyChannelFilters), R"(Section: "OUTPUT" Channel: "CHL001" Destination: "CHL009")", {},
         "error : invalid destination section[OUTPUT]channel[CHL009]"}}},
      {"one equaliser setting goes to every listed block within the first one's limits",
       {{DSP(SetEQMultichannel),
         R"(Info { Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01" } Info { Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01" }
            Parameters { Freq: 800 Boost: 40 Q: 2 Polarity: 1 })"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01" Parameter: "BOOST")",
         R"(Type: "float" Result: "15.000000")"},
        {DSP(SetEQMultichannel),
         R"(Info { Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01" } Info { Section: "FACTORY" Channel: "CHL001" Block: "FILTER01" })",
         {}, "wrong filter type HP_BUTT_FILTER for FACTORY.CHL001.FILTER01 ( expected PARAMETRIC_FILTER )"}}},

      // ---- Bypass and reset -------------------------------------------------------------------
      {"a bypassed volume is at the bottom and comes back when restored",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-10.000000")"},
        {DSP(BypassBlock), kOutputVolume},
        {DSP(GetBlockBypassStatus), kOutputVolume, R"(Type: "bool" Result: "true")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "-144.000000")"},
        {DSP(BypassBlock), kOutputVolume, {},
         "block {Section:OUTPUT Channel:CHL001 Block:VOLUME01} already bypassed"},
        {DSP(RemoveBypassOnBlock), kOutputVolume},
        {DSP(GetBlockBypassStatus), kOutputVolume, R"(Type: "bool" Result: "false")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "-10.000000")"},
        {DSP(RemoveBypassOnBlock), kOutputVolume, {},
         "error : block {Section:OUTPUT Channel:CHL001 Block:VOLUME01} not found on bypass map"}}},
      {"a toggle bypasses and a second toggle restores",
       {{DSP(ToggleBypass), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01")"},
        {DSP(GetBlockBypassStatus), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01")", R"(Type: "bool" Result: "true")"},
        {DSP(GetBlockBypassLower), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01")",
         R"(Freq: 250 Q: 0.7 Type: "PARAMETRIC_FILTER")"},
        {DSP(GetBypassedMap), "", {}, {}, Json([](const nlohmann::json& map) {
           // The key joins section, channel and block with underscores. The map is printed on
           // failure, since the key alone would not tell what was there instead.
           EXPECT_TRUE(map.contains("OUTPUT_CHL002_FILTER01")) << map;
           // One toggle was made, so one entry is allowed. An extra entry would mean that a block
           // was recorded that no client bypassed.
           EXPECT_EQ(map.size(), 1u);
         })},
        {DSP(ToggleBypass), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01")"},
        {DSP(GetBlockBypassStatus), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01")", R"(Type: "bool" Result: "false")"}}},
      {"blocks of other kinds are not bypassed",
       {{DSP(BypassBlock), R"(Section: "OUTPUT" Channel: "CHL001" Block: "Mute01")", {},
         "error : cannot bypass Mute01 , block's type not supported"},
        {DSP(BypassBlock), R"(Section: "OUTPUT" Channel: "CHL009" Block: "VOLUME01")", {},
         "error : cannot find {Section:OUTPUT Channel:CHL009 Block:VOLUME01}"}}},
      {"several blocks are bypassed and restored at once",
       {{DSP(BypassMultipleBlocks), R"(Info { Section: "INPUT" Channel: "CHL001" Block: "VOLUME01" } Info { Section: "INPUT" Channel: "CHL002" Block: "VOLUME01" })"},
        {DSP(GetBlockBypassStatus), R"(Section: "INPUT" Channel: "CHL002" Block: "VOLUME01")", R"(Type: "bool" Result: "true")"},
        {DSP(RemoveBypassOnMultipleBlocks), R"(Info { Section: "INPUT" Channel: "CHL001" Block: "VOLUME01" } Info { Section: "INPUT" Channel: "CHL002" Block: "VOLUME01" })"},
        {DSP(GetBypassedMap), "", R"(Type: "json" Result: "{}")"}}},
      {"a reset puts a block to its default",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "DELAY01" Parameter: "DELAY" Value: "12.000000")"},
        {DSP(ResetBlock), R"(Section: "OUTPUT" Channel: "CHL001" Block: "DELAY01")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "DELAY01" Parameter: "DELAY")", R"(Type: "float" Result: "0.000000")"},
        {DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "POLAR01" Parameter: "INVERTER" Value: "0")"},
        {DSP(ResetBlock), R"(Section: "OUTPUT" Channel: "CHL001" Block: "POLAR01")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL001" Block: "POLAR01" Parameter: "INVERTER")", R"(Type: "float" Result: "1.000000")"},
        {DSP(ResetBlock), R"(Section: "OUTPUT" Channel: "CHL001" Block: "LIMITER01")", {}, "error: invalid block LIMITER01"}}},
      {"a channel reset puts every block with a default back",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN" Value: "-20.000000")"},
        {DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "MUTE01" Parameter: "ON_OFF" Value: "1")"},
        {DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01" Parameter: "BOOST" Value: "6.000000")"},
        {DSP(ResetAllBlocks), R"(Parameter1: "OUTPUT" Parameter2: "CHL002")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN")", R"(Type: "float" Result: "0.000000")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "MUTE01" Parameter: "ON_OFF")", R"(Type: "int" Result: "0")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "FILTER01" Parameter: "BOOST")", R"(Type: "float" Result: "0.000000")"},
        {DSP(ResetAllBlocks), R"(Parameter1: "OUTPUT" Parameter2: "CHL005")", {}, "error: channel CHL005 not found in section OUTPUT"}}},

      // ---- Scheme, sections, channels ---------------------------------------------------------
      {"the scheme holds its structure, project and present values",
       {{DSP(SetValue), R"(Section: "INPATCH" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-3.500000")"},
        {DSP(GetScheme), "", {}, {}, Json([](const nlohmann::json& scheme) {
           // The JSON is const here, and operator[] on a const object requires the key to exist.
           // Keys that may be missing are therefore asked for with contains(), here and in the
           // checks below.
           EXPECT_EQ(scheme["projectname"], "SIMAMP-4");
           EXPECT_EQ(scheme["fs"], 48000);
           // cloudlink finds the volume sections by these paths
           for (const char* section : {"INPATCH", "INPUT", "OUTPUT"}) {
             EXPECT_TRUE(scheme["structure"][section]["CHL001"].contains("VOLUME01")) << section;
           }
           // The step before set this gain as the text "-3.500000", and the scheme must give it
           // back as a JSON number. -3.5 has an exact binary form, so comparing with == is sound.
           EXPECT_EQ(scheme["structure"]["INPATCH"]["CHL001"]["VOLUME01"]["parameters"]["GAIN"]["value"], -3.5);
           // The full scheme includes blocks with a dash in their name. The valorized scheme in
           // the next scenario leaves them out, so the two checks belong together.
           EXPECT_TRUE(scheme["structure"]["FACTORY"]["CHL001"].contains("RBACK-1"));
           EXPECT_FALSE(scheme["structure"]["FACTORY"]["CHL001"]["RMSCMP01"]["parameters"].contains("POINTSPAGE"));
         })}}},
      {"the valorized scheme is the sections without the blocks named with a dash",
       {{DSP(SetValue), R"(Section: "OUTPUT" Channel: "CHL004" Block: "DELAY01" Parameter: "DELAY" Value: "2.500000")"},
        {DSP(GetValorizedDspScheme), "", {}, {}, Json([](const nlohmann::json& sections) {
           // The sections sit at the top level, without the "structure" level around them that
           // GetScheme has. The five are those used in this table: INPATCH, INPUT, MATRIX, OUTPUT
           // and FACTORY.
           EXPECT_EQ(sections.size(), 5u);
           EXPECT_FALSE(sections.contains("structure"));
           // A value set just before must show up, so the reply has to be made from the present
           // state and not from the defaults. 2.5 is exact in binary, as above.
           EXPECT_EQ(sections["OUTPUT"]["CHL004"]["DELAY01"]["parameters"]["DELAY"]["value"], 2.5);
           EXPECT_FALSE(sections["FACTORY"]["CHL001"].contains("VOLUME-2"));
           EXPECT_FALSE(sections["INPUT"]["CHL001"].contains("RBACK-1"));
           // Guards against leaving out too much: this block cannot be written with SetValue, yet
           // its name has no dash, so it stays in.
           EXPECT_TRUE(sections["FACTORY"]["CHL001"].contains("RMSCMP01"));
         })}}},
      {"a channel of a section in the daemon's exact text",
       {{DSP(GetSectionChannel), R"(Parameter1: "inpatch" Parameter2: "chl001")",
         R"(Type: "json" Result: "{\"MUTE01\":{\"type\":\"MUTE\",\"tipo\":15,\"block_n\":18,\"dsp_addr\":544,\"page\":0,\"parameters\":{\"ON_OFF\":{\"value\":0,\"min\":0,\"max\":1}},\"bypass\":false},\"VOLUME01\":{\"type\":\"OUTPUT_LEVEL\",\"tipo\":0,\"block_n\":17,\"dsp_addr\":528,\"page\":0,\"parameters\":{\"GAIN\":{\"value\":0,\"min\":-144,\"max\":12}},\"bypass\":false}}")"},
        {DSP(ReadChannelFromRealDsp), R"(Parameter1: "OUTPUT" Parameter2: "CHL001")", {}, {}, Json([](const nlohmann::json& channel) {
           // The step before compares a whole channel character by character. Here it is enough
           // that the reply is a channel object holding one known block.
           EXPECT_TRUE(channel.contains("LIMITER01"));
         })},
        {DSP(GetSectionChannel), R"(Parameter1: "OUTPUT" Parameter2: "CHL009")", {},
         "error: channel CHL009 not found in section OUTPUT"}}},
      {"channels are counted",
       {{DSP(GetNumberOfChannels), "", R"(Type: "int" Result: "4")"},
        {DSP(CountSectionChannels), R"(Parameter: "INPUT")", "Value: 4"},
        {DSP(CountSectionChannels), R"(Parameter: "input")", {}, "section input not found"},
        {DSP(IsAmplified), "", "Value: true"}}},
      {"a checked section apply writes what fits and refuses what does not",
       {{DSP(ApplySectionOnDsp), R"(Parameter1: "OUTPUT" Parameter2: "{\n    \"CHL001\": {\n        \"VOLUME01\": {\n            \"type\": \"OUTPUT_LEVEL\",\n            \"parameters\": {\n                \"GAIN\": {\"value\": -12, \"min\": -144, \"max\": 12}\n            }\n        },\n        \"FILTER01\": {\"type\": \"HS_FILTER\", \"parameters\": {\"FREQ\": {\"value\": 8000}, \"BOOST\": {\"value\": 3}, \"Q\": {\"value\": 1}, \"POLARITY\": {\"value\": 1}}}\n    }\n}")",
         R"(Type: "bool" Result: "true")"},
        {DSP(GetValue), kOutputGain, R"(Type: "float" Result: "-12.000000")"},
        {DSP(GetFilterType), R"(Section: "OUTPUT" Channel: "CHL001" Block: "FILTER01")", R"(Type: "string" Result: "HS_FILTER")"},
        {DSP(ApplySectionOnDsp), R"(Parameter1: "output" Parameter2: "{}")", {}, "error : section output not found"},
        {DSP(ApplySectionOnDsp), R"(Parameter1: "OUTPUT" Parameter2: "{\"CHL001\": {\"VOLUME09\": {}}}")", {},
         "error : cannot find block VOLUME09 in section[OUTPUT]channel[CHL001]"},
        {DSP(ApplySectionOnDsp), R"(Parameter1: "OUTPUT" Parameter2: "{\"CHL009\": {}}")", {},
         "error : cannot find channel CHL009 in section OUTPUT"}}},
      {"an unchecked section apply skips what it does not find",
       {{DSP(ApplySectionOnDspNoErrorCheck), R"(Parameter1: "output" Parameter2: "{\"chl002\": {\"VOLUME09\": {}, \"volume01\": {\"parameters\": {\"GAIN\": {\"value\": -7}}}}}")",
         R"(Type: "bool" Result: "true")"},
        {DSP(GetValue), R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN")", R"(Type: "float" Result: "-7.000000")"}}},

      // ---- Autosend -----------------------------------------------------------------------------
      {"autosend start and stop name a channel and a table",
       {{DSP(StartAutosendData), R"(Parameter1: "CHL001" Parameter2: "INPUT")"},
        {DSP(StartAutosendData), R"(Parameter1: "CHL004" Parameter2: "limiter")"},
        {DSP(StopAutosendData), R"(Parameter1: "CHL001" Parameter2: "INPUT")"},
        // powerwatch's start call, with channel and table the other way round
        {DSP(StartAutosendData), R"(Parameter1: "FACTORY" Parameter2: "CHL001")", {}, "invalid channel name FACTORY"},
        {DSP(StartAutosendData), R"(Parameter1: "CHL001" Parameter2: "MATRIX")", {},
         "wrong table name : MATRIX , allowed values are : 'input' , 'output' , 'limiter' ( output limits) "},
        {DSP(StartAutosendData), R"(Parameter1: "CHL005" Parameter2: "OUTPUT")", {}, "invalid channel name CHL005"}}},
      {"the autosend interval is milliseconds from 1 to 65535",
       {{DSP(SetAutosendInterval), R"(Parameter: "50")"},
        {DSP(SetAutosendInterval), R"(Parameter: "0")", {}, "invalid interval value : interval must be  >= 1 ms and < 65536 ms"},
        {DSP(SetAutosendInterval), R"(Parameter: "65536")", {}, "invalid interval value : interval must be  >= 1 ms and < 65536 ms"},
        {DSP(SetAutosendInterval), R"(Parameter: "fast")", {}, R"(strconv.Atoi: parsing "fast": invalid syntax)"}}},
      {"autosend entries are added, read and removed",
       {{DSP(AddAutosendEntry), R"(Channel: "CHL002" Table: "OUTPUT" MinDB: -60 MaxDB: 0)"},
        {DSP(ReadAutosendEntry), R"(Parameter1: "CHL002" Parameter2: "OUTPUT")", R"(Channel: "CHL002" Table: "output" MinDB: -60)"},
        {DSP(RemoveAutosendEntry), R"(Parameter1: "CHL002" Parameter2: "OUTPUT")"},
        {DSP(ReadAutosendEntry), R"(Parameter1: "CHL002" Parameter2: "OUTPUT")", {},
         "no autosend entry for channel CHL002, table OUTPUT"},
        {DSP(RemoveAllAutosendEntry), R"(Parameter: "input")"},
        {DSP(ReadAutosendEntry), R"(Parameter1: "CHL001" Parameter2: "input")", {}, "no autosend entry for channel CHL001, table input"}}},

      // ---- Output configuration -----------------------------------------------------------------
      {"the output configuration lists every output channel",
       {{DSP(GetOutputConfiguration), "",
         R"(conf { Channel: "CHL001" Qty: "1" Matchqty: "0" Matchguid: "0" Guid: "0" Balancing: "false" SpeakerImpedance: "8" }
            conf { Channel: "CHL002" Qty: "1" Matchqty: "0" Matchguid: "0" Guid: "0" Balancing: "false" SpeakerImpedance: "8" }
            conf { Channel: "CHL003" Qty: "1" Matchqty: "0" Matchguid: "0" Guid: "0" Balancing: "false" SpeakerImpedance: "8" }
            conf { Channel: "CHL004" Qty: "1" Matchqty: "0" Matchguid: "0" Guid: "0" Balancing: "false" SpeakerImpedance: "8" })"}}},
      {"a channel's entry is stored and its preset applied",
       {{DSP(SetOutConfOnChannel), R"(Channel: "CHL002" Preset: "FR12 full range" Qty: "2" Matchqty: "1" Matchguid: "0" Guid: "10" Balancing: "false" SpeakerImpedance: "8")"},
        {DSP(GetOutputConfiguration), "", {}, {}, [](const google::protobuf::Message& message) {
           // The entry was stored by the step before, and this reads the list back. Numbers such
           // as quantity and GUID are strings in this message, so they are compared as text.
           const auto& conf = dynamic_cast<const hal::OutConf&>(message);
           // An assert, because conf(1) on a shorter list would be out of range. Leaving here ends
           // just this check; the scenario goes on with its next step.
           ASSERT_EQ(conf.conf_size(), 4);
           // Entries follow the channel order, so index 1 is CHL002, while the call that applies
           // the entry counts from 1 and names the same channel "2". It can also take the
           // channel's name, in any case.
           EXPECT_EQ(conf.conf(1).preset(), "FR12 full range");
           EXPECT_EQ(conf.conf(1).qty(), "2");
           EXPECT_EQ(conf.conf(1).guid(), "10");
           // The neighbouring channel must keep its GUID of "0". This shows that the entry was
           // stored for the channel named and not for the whole list.
           EXPECT_EQ(conf.conf(0).guid(), "0");
         }},
        {DSP(ApplyOutputConfigurationOnChannel), R"(Parameter: "2")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL002" Block: "FILTER01" Parameter: "FREQ")", R"(Type: "float" Result: "60.000000")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL002" Block: "FILTER03" Parameter: "BOOST")", R"(Type: "float" Result: "-3.000000")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL001" Block: "FILTER01" Parameter: "FREQ")", R"(Type: "float" Result: "40.000000")"},
        {DSP(SetOutConfOnChannel), R"(Channel: "CHL001" Guid: "20")"},
        {DSP(ApplyOutputConfiguration), ""},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL001" Block: "FILTER02" Parameter: "FREQ")", R"(Type: "float" Result: "100.000000")"},
        {DSP(SetOutConfOnChannel), R"(Channel: "CHL003" Guid: "20")"},
        {DSP(ApplyOutputConfigurationOnChannel), R"(Parameter: "chl003")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL003" Block: "FILTER02" Parameter: "FREQ")", R"(Type: "float" Result: "100.000000")"},
        {DSP(SetOutConfOnChannel), R"(Channel: "CHL004" Guid: "7")"},
        {DSP(ApplyOutputConfigurationOnChannel), R"(Parameter: "4")", {}, "factory preset with GUID 7 not found"},
        {DSP(ApplyOutputConfigurationOnChannel), R"(Parameter: "CHL009")", {}, "channel CHL009 not found in output configuration"},
        {DSP(SetOutConfOnChannel), R"(Channel: "CHL009")", {}, "channel CHL009 not found in output configuration"}}},

      // ---- FIR ----------------------------------------------------------------------------------
      {"a FIR filter is kept in its slot",
       {{DSP(GetFirSlot), R"(Parameter: "7")", {}, {}, [](const google::protobuf::Message& message) {
           // Slot 7 has not been written in this scenario, so this is what a fresh simhal holds.
           // The later steps write slot 2 and read the same message back, and slot 8 is refused.
           const auto& fir = dynamic_cast<const hal::FirMessage&>(message);
           EXPECT_EQ(fir.name(), "Flat");
           EXPECT_EQ(fir.taps_size(), 400);
           // Just the first tap is compared here; the count above covers the length of the list.
           EXPECT_EQ(fir.taps(0), 1);
         }},
        {DSP(ProgDataFir), R"(Name: "Sub" TapsNumber: 3 Taps: [0.5, 0.25, 0] Slot: 2 Reverse: true)"},
        {DSP(GetFirSlot), R"(Parameter: "2")", R"(Name: "Sub" TapsNumber: 3 Taps: [0.5, 0.25, 0] Slot: 2 Reverse: true)"},
        {DSP(ProgDataFir), R"(Name: "Sub" Slot: 8)", {}, "invalid FIR slot 8"}}},
      {"programming calls are taken",
       {{DSP(Reinit), ""}, {DSP(StartDspProg), ""}, {DSP(SendDspProgBlock), R"(Parameter: "00ff")"},
        {DSP(SendDspEndProg), R"(Parameter: "ff")"}, {DSP(StartDspParamProg), ""},
        {DSP(SendDspParamBlock), R"(Parameter: "01")"}, {DSP(SendDspEndParamProg), R"(Parameter: "02")"}}},

      // ---- Factory presets ----------------------------------------------------------------------
      {"factory presets are listed with their metadata and families",
       {{DSP(ListFactoryPresets), "", R"(List: ["10.json", "20.json", "1000.json"])"},
        {DSP(ListFactoryPresetMetadata), "",
         R"(Data { Header { Name: "FR12 full range" Guid: 10 Family: 2 Rev: 3 Validity: 1 Linked: 20 Visible: true }
                   Attribute { PassFrequency: 60 MaximumPower: 400 LowImpedance: 8 HighImpedance: 16 SpeakerType: 1 Sensibility: 97 } }
            Data { Header { Name: "SB18 subwoofer" Guid: 20 Family: 3 Rev: 1 Validity: 1 Linked: 10 Visible: true }
                   Attribute { PassFrequency: 30 MaximumPower: 800 LowImpedance: 4 HighImpedance: 8 SpeakerType: 2 Sensibility: 99 } }
            Data { Header { Name: "FR12 stage" Guid: 1000 Family: 2 Rev: 1 Validity: 1 Visible: true }
                   Attribute { PassFrequency: 80 MaximumPower: 400 LowImpedance: 8 HighImpedance: 16 SpeakerType: 1 Sensibility: 97 AdjustmentFactor: 1 } })"},
        {DSP(GetFamilies), "",
         R"(Nodes { Name: "Loudspeakers" Id: 1 } Nodes { Name: "Full range" Id: 2 Parent: 1 } Nodes { Name: "Subwoofers" Id: 3 Parent: 1 })"}}},
      {"quantity and impedance of a preset are decimal integers",
       {{DSP(CalculateMaxQuantity), R"(Parameter: "10")", R"(Type: "int" Result: "4")"},
        {DSP(CalculateMaxQuantity), R"(Parameter: "20")", R"(Type: "int" Result: "2")"},
        {DSP(CalculateImpedance), R"(Parameter: "20")", R"(Type: "int" Result: "4")"},
        {DSP(CalculateImpedance), R"(Parameter: "7")", {}, "factory preset with GUID 7 not found"}}},
      {"a preset written by GUID is listed, read and deleted",
       {{DSP(WriteFactoryPresetFile), R"(Parameter1: "1001" Parameter2: "{\"header\": {\"name\": \"Mine\", \"family\": 2}, \"data\": {\"filters\": [{\"frequency\": 90, \"filterType\": \"HP_FILTER\"}]}}")"},
        {DSP(ListFactoryPresets), "", R"(List: ["10.json", "20.json", "1000.json", "1001.json"])"},
        {DSP(ReadFactoryPreset), R"(Parameter: "1001")", {}, {}, Json([](const nlohmann::json& preset) {
           // The name comes from the JSON text that was written, as does the filter frequency
           // below.
           EXPECT_EQ(preset["header"]["name"], "Mine");
           // The written JSON has no "guid". The 1001 is the first parameter of the write call, so
           // simhal must put it into the header itself.
           EXPECT_EQ(preset["header"]["guid"], 1001);
           EXPECT_EQ(preset["data"]["filters"][0]["frequency"], 90);
         })},
        {DSP(DeleteFactoryPreset), R"(Parameter: "1000")"},
        {DSP(DeleteFactoryPreset), R"(Parameter: "1000")", {}, "factory preset with GUID 1000 not found"},
        {DSP(ListFactoryPresets), "", R"(List: ["10.json", "20.json", "1001.json"])"},
        {DSP(WriteFactoryPresetFile), R"(Parameter1: "x" Parameter2: "{}")", {}, R"(strconv.Atoi: parsing "x": invalid syntax)"}}},
      {"a preset is loaded into a channel by file name or GUID",
       {{DSP(LoadFactoryPreset), R"(Channel: "CHL003" Path: "20.json")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL003" Block: "FILTER02" Parameter: "FREQ")", R"(Type: "float" Result: "100.000000")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL003" Block: "DELAY01" Parameter: "DELAY")", R"(Type: "float" Result: "2.500000")"},
        {DSP(GetFilterType), R"(Section: "FACTORY" Channel: "CHL003" Block: "FILTER01")", R"(Type: "string" Result: "HP_BUTT_FILTER")"},
        {DSP(LoadFactoryPreset), R"(Channel: "CHL004" Path: "10")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL004" Block: "RMSCMP01" Parameter: "CURVA_STD")", R"(Type: "float" Result: "-6.000000")"},
        {DSP(LoadFactoryPreset), R"(Channel: "CHL001" Path: "nothing.json")", {}, "factory preset nothing.json not found"}}},
      {"a channel saved as a preset loads into another channel",
       {{DSP(SetValue), R"(Section: "FACTORY" Channel: "CHL001" Block: "FILTER03" Parameter: "BOOST" Value: "4.000000")"},
        {DSP(SaveFactoryPresetToFile), R"(Channel: "CHL001" Path: "mine.json")"},
        {DSP(ListFactoryPresets), "", R"(List: ["10.json", "20.json", "1000.json", "mine.json"])"},
        {DSP(LoadFactoryPreset), R"(Channel: "CHL002" Path: "mine.json")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL002" Block: "FILTER03" Parameter: "BOOST")", R"(Type: "float" Result: "4.000000")"}}},
      {"a preset given as JSON is loaded",
       {{DSP(LoadJsonFactoryPreset), R"(Parameter1: "chl003" Parameter2: "{\"data\": {\"filters\": [{\"frequency\": 55, \"boost\": 0, \"q\": 0.7, \"filterType\": \"HP_FILTER\"}], \"scalars\": {\"DELAY01\": 4}}}")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL003" Block: "FILTER01" Parameter: "FREQ")", R"(Type: "float" Result: "55.000000")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL003" Block: "FILTER01" Parameter: "POLARITY")", R"(Type: "float" Result: "1.000000")"},
        {DSP(GetValue), R"(Section: "FACTORY" Channel: "CHL003" Block: "DELAY01" Parameter: "DELAY")", R"(Type: "float" Result: "4.000000")"}}},
      {"a channel exports as a preset record in the daemon's text",
       {{DSP(ExportFactoryPresetFromChannel), R"(Parameter: "chl001")",
         R"(Type: "json" Result: "{\"header\":{\"name\":\"FACTORY_CHL001\",\"guid\":0,\"family\":0,\"rev\":0,\"validity\":0,\"linked\":[],\"visible\":false},\"attribute\":{\"passFrequency\":0,\"maximumPower\":0,\"lowImpedance\":0,\"highImpedance\":0,\"speakerType\":0,\"sensibility\":0,\"adjustmentFactor\":0},\"data\":{\"filters\":[{\"frequency\":40,\"boost\":0,\"q\":0.7,\"polarity\":1,\"filterType\":\"HP_BUTT_FILTER\"},{\"frequency\":20000,\"boost\":0,\"q\":0.7,\"polarity\":1,\"filterType\":\"LP_BUTT_FILTER\"},{\"frequency\":2500,\"boost\":0,\"q\":0.7,\"polarity\":1,\"filterType\":\"PARAMETRIC_FILTER\"}],\"rmsCompressors\":[{\"rmstc\":50,\"hold\":100,\"decay\":500,\"threshold\":0}],\"peakCompressors\":[],\"scalars\":{\"DELAY01\":0}}}")"},
        {DSP(ExportFactoryPresetFromChannel), R"(Parameter: "CHL009")", {}, "error: channel CHL009 not found in section FACTORY"}}},

      // ---- Identity and power -------------------------------------------------------------------
      {"the device tells who it is",
       {{DEVICE(GetDeviceInfo), "",
         R"(Model: "12" SerialNumber: "SIM0000001" FirmwareMicro: "1.4.2" SSProjectName: "SIMAMP-4" SSProjectRevision: "1.2"
            SampleRate: "48000" ParameterFileName: "SIMAMP-4.prm" ParameterRevision: "1.2")"},
        {DEVICE(SetModel), R"(Parameter: "14")"},
        {DEVICE(SetSerialNumber), R"(Parameter: "AB123")"},
        {DEVICE(GetDeviceInfo), "", {}, {}, [](const google::protobuf::Message& message) {
           // The model and the serial number are the two fields set by the steps before. The first
           // step of the scenario has already compared the whole reply, so the rest is not
           // repeated.
           const auto& info = dynamic_cast<const hal::DeviceInfoResponse&>(message);
           EXPECT_EQ(info.model(), "14");
           EXPECT_EQ(info.serialnumber(), "AB123");
         }},
        {DEVICE(GetHardwareStatus), "",
         R"(Components { Name: "DSP" Expected: true Detected: true } Components { Name: "MICROCONTROLLER" Expected: true Detected: true }
            Components { Name: "AMPLIFIER_MODULE" Expected: true Detected: true } Components { Name: "NETWORK_AUDIO" Expected: true Detected: true }
            Match: true)"},
        {DEVICE(Reset), ""}, {DEVICE(EraseEeprom), ""}, {DEVICE(SendOSReady), R"(Parameter: "1")"},
        {DEVICE(SetHostname), R"(Parameter: "stage-left")"}}},
      {"power answers its state after the call as true or false",
       {{DEVICE(GetPower), "", R"(Type: "bool" Result: "true")"},
        {DEVICE(Power), R"(Parameter: "0")", R"(Type: "bool" Result: "false")"},
        {DEVICE(GetPower), "", R"(Type: "bool" Result: "false")"},
        {DEVICE(Power), R"(Parameter: "1")", R"(Type: "bool" Result: "true")"},
        {DEVICE(Power), R"(Parameter: "on")", {}, R"(strconv.Atoi: parsing "on": invalid syntax)"},
        {DEVICE(GetPower), "", R"(Type: "bool" Result: "true")"}}},

      // ---- Channel state ------------------------------------------------------------------------
      {"channels are addressed by module and channel in the module",
       {{DEVICE(GetChannelTemperature), R"(Parameter1: "0" Parameter2: "2")", R"(Type: "int" Result: "37")"},
        {DEVICE(GetChannelTemperature), R"(Parameter1: "0" Parameter2: "0")", R"(Type: "int" Result: "35")"},
        {DEVICE(GetChannelProtection), R"(Parameter1: "0" Parameter2: "3")", R"(Type: "int" Result: "0")"},
        {DEVICE(GetChannelTemperature), R"(Parameter1: "1" Parameter2: "0")", {}, "channel 0 of module 1 not found"},
        {DEVICE(GetChannelProtection), R"(Parameter1: "0" Parameter2: "4")", {}, "channel 4 of module 0 not found"}}},
      {"channel modes are 0, 1 or 2 by channel index",
       {{DEVICE(GetChannelMode), R"(Parameter: "1")", R"(Type: "int" Result: "0")"},
        {DEVICE(SetChannelMode), R"(Parameter1: "1" Parameter2: "2")"},
        {DEVICE(GetChannelMode), R"(Parameter: "1")", R"(Type: "int" Result: "2")"},
        {DEVICE(GetChannelMode), R"(Parameter: "0")", R"(Type: "int" Result: "0")"},
        {DEVICE(SetChannelMode), R"(Parameter1: "1" Parameter2: "3")", {}, "channel mode 3 is not valid"},
        {DEVICE(GetChannelMode), R"(Parameter: "4")", {}, "channel 4 not found"}}},
      {"thresholds and attenuations are kept",
       {{DEVICE(GetTemperatureThreshold), "", R"(Type: "int" Result: "85")"},
        {DEVICE(SetTemperatureThreshold), R"(Parameter: "70")"},
        {DEVICE(GetTemperatureThreshold), "", R"(Type: "int" Result: "70")"},
        {DEVICE(SetAttenuation), R"(Parameter1: "3" Parameter2: "6")"},
        {DEVICE(GetAttenuation), R"(Parameter: "3")", R"(Type: "int" Result: "6")"},
        {DEVICE(GetADCChannel), R"(Parameter: "0")", R"(Type: "int" Result: "0")"}}},

      // ---- Board settings -----------------------------------------------------------------------
      {"AES reads 1 when on, whatever mode set it",
       {{DEVICE(GetAes), "", R"(Type: "int" Result: "0")"},
        {DEVICE(SetAES), R"(Parameter: "2")"},
        {DEVICE(GetAes), "", R"(Type: "int" Result: "1")"},
        {DEVICE(SetAES), R"(Parameter: "0")"},
        {DEVICE(GetAes), "", R"(Type: "int" Result: "0")"},
        {DEVICE(SetAES), R"(Parameter: "4")", {}, "unsupported aes mode : 4"}}},
      {"the LED reads 1 or 0",
       {{DEVICE(GetLedStatus), "", R"(Type: "int" Result: "1")"},
        {DEVICE(SetLedStatus), R"(Parameter: "0")"},
        {DEVICE(GetLedStatus), "", R"(Type: "int" Result: "0")"},
        {DEVICE(SetFrontButtonLED), R"(Button: 1 Mode: 2 Color { Red: 255 })"}}},
      {"the board identifier is a decimal integer",
       {{DEVICE(GetBoardID), "", R"(Type: "int" Result: "1")"},
        {DEVICE(SetBoardID), R"(Parameter: "-3")"},
        {DEVICE(GetBoardID), "", R"(Type: "int" Result: "-3")"},
        {DEVICE(SetBoardID), R"(Parameter: "3.5")", {}, R"(strconv.Atoi: parsing "3.5": invalid syntax)"}}},

      // ---- Groups and last editor ---------------------------------------------------------------
      {"the last editor starts as SERPIO and keeps what is set",
       {{DEVICE(GetLastEditorFlag), "", ""},
        {DEVICE(SetLastEditorFlag), "LastEditor: TALMORA"},
        {DEVICE(GetLastEditorFlag), "", "LastEditor: TALMORA"}}},
      {"groups are written by slot, replaced by Id and deleted by number",
       {{DEVICE(GetGroups), "", ""},
        {DEVICE(WriteGroupBySlot), R"(Slot: 1 Group { Id: "g2" Name: "Outs" Type: 1 Channels: [1, 1, 0, 0, 0, 0, 0, 0] })"},
        {DEVICE(GetGroups), "", R"(Groups {} Groups { Id: "g2" Name: "Outs" Type: 1 Channels: [1, 1, 0, 0, 0, 0, 0, 0] })"},
        {DEVICE(SetGroup), R"(Id: "g2" Name: "Renamed" Volume: -3)"},
        {DEVICE(SetGroup), R"(Id: "g9" Name: "New")"},
        {DEVICE(DeleteGroup), R"(Parameter: "0")"},
        {DEVICE(GetGroups), "", R"(Groups { Id: "g2" Name: "Renamed" Volume: -3 } Groups { Id: "g9" Name: "New" })"},
        {DEVICE(DeleteGroup), R"(Parameter: "5")", {}, "group 5 not found"},
        {DEVICE(WriteGroupBySlot), R"(Slot: 64)", {}, "invalid group slot 64"},
        {DEVICE(DeleteAllGroups), ""},
        {DEVICE(GetGroups), "", ""}}},

      // ---- Impedance monitor --------------------------------------------------------------------
      {"impedances, their configuration and a calibration",
       {{DEVICE(GetImpedances), "",
         R"(Impedances { Value: 8 Tolerance: 20 } Impedances { Value: 8 Tolerance: 20 } Impedances { Value: 8 Tolerance: 20 } Impedances { Value: 8 Tolerance: 20 })"},
        {DEVICE(SetImpedancesConfig), R"(Interval: 30 SilenceThr: -50 SineFreq: 20000 SineGain: -20)"},
        {DEVICE(GetImpedancesConfig), "", R"(Interval: 30 SilenceThr: -50 SineFreq: 20000 SineGain: -20)"},
        {DEVICE(CalibrateImpedances), R"(Values { Impedances { Value: 6 Tolerance: 10 } } Interval: 10)",
         R"(Values { Impedances { Value: 8 Tolerance: 10 } Impedances { Value: 8 Tolerance: 20 } Impedances { Value: 8 Tolerance: 20 } Impedances { Value: 8 Tolerance: 20 } }
            Calibrated: true Interval: 10)"},
        {DEVICE(GetImpedancesConfig), "", {}, {}, [](const google::protobuf::Message& message) {
           // Reads back what the calibration stored. Its request gave one impedance of 6 with
           // tolerance 10; the reply had 8 measured, kept the 10, and filled the other three
           // channels with 8 and 20.
           const auto& config = dynamic_cast<const hal::ImpedancesConfig&>(message);
           EXPECT_TRUE(config.calibrated());
           // All four channels must be in the stored configuration, although the request listed
           // one. Storing the request as it came would give a size of 1.
           EXPECT_EQ(config.values().impedances_size(), 4);
         }}}},
  };
  return scenarios;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scenario. Without it a failing parameter would be printed as the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The fixture is empty because the Hal is made in the test body, where a failed start can end the
// test with an assert.
class HalCalls : public ::testing::TestWithParam<Scenario> {};

// Runs one scenario: each step is sent through the real client stub, and its outcome is compared
// with the one expectation that applies. Values that do not match are noted and the run goes on,
// while an unexpected error status ends the scenario.
TEST_P(HalCalls, AnswerAsClientsParse) {
  const Scenario& scenario = GetParam();
  Hal hal;
  ASSERT_TRUE(hal.sim);
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    // All steps pass through the same few lines, so a line number alone would not tell which one
    // failed. The trace adds the step, counted from 1, with its rpc and request to each failure in
    // this pass of the loop, including those raised inside a check.
    SCOPED_TRACE(::testing::Message() << "step " << i + 1 << ": " << step.rpc.name << " {" << step.request << "}");
    Outcome outcome = step.rpc.invoke(hal, step.request);
    // An expected error settles the step, so the reply is not looked at. A call that succeeds here
    // fails both comparisons, as its status is OK and its message is empty.
    if (!step.error.empty()) {
      EXPECT_EQ(outcome.status.error_code(), grpc::StatusCode::UNKNOWN);
      EXPECT_EQ(outcome.status.error_message(), step.error);
      continue;
    }
    // An assert and not an expect: later steps rely on the state this one should have left, so
    // going on would bury the cause under failures that follow from it.
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    if (step.check) {
      step.check(*outcome.reply);
      continue;
    }
    // New() makes an empty message of the same type as the reply, known just at run time. That is
    // how the expected text is parsed into the right type without naming it in the table. The
    // caller owns the message, hence the unique_ptr.
    std::unique_ptr<google::protobuf::Message> expected(outcome.reply->New());
    // Text that does not fit the reply type is a mistake in the table, so it is reported as such
    // and not as a wrong answer. Empty text parses into an empty message, which makes an omitted
    // `reply` demand that no field is set.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(step.reply), expected.get())) << step.reply;
    // The messages are compared field by field, so spacing and line breaks in the table's text do
    // not matter. The order of repeated fields does, for instance in the list of presets.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, *outcome.reply))
        << "expected {" << expected->ShortDebugString() << "}\n     got {" << outcome.reply->ShortDebugString() << "}";
  }
}

// Makes a test name from the scenario's name by dropping spaces and punctuation and starting each
// word with a capital. "a value reads as six decimals" becomes AValueReadsAsSixDecimals.
// GoogleTest wants these names non-empty and unique, so two scenarios must differ in more than
// case at word starts, spacing or punctuation.
std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  // Starts as true so that the first letter is a capital too.
  bool upper = true;
  for (char c : info.param.name) {
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can have.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // Digits are kept and also end the wait for a capital. "channel modes are 0, 1 or 2 by
      // channel index" becomes ChannelModesAre01Or2ByChannelIndex.
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      // An apostrophe counts as a break like a space does, so "a channel's filters" gives
      // AChannelSFilters.
      upper = true;
    }
  }
  return name;
}

// Creates one test per scenario, named like
// Table/HalCalls.AnswerAsClientsParse/ChannelsAreCounted, so a single scenario can be run with a
// filter. ValuesIn copies the scenarios; the copied views still point at the same literals.
INSTANTIATE_TEST_SUITE_P(Table, HalCalls, ::testing::ValuesIn(Scenarios()), ScenarioName);

// What presetvault does with a device preset: it stores the valorized scheme, and later writes each
// of its sections back with ApplySectionOnDsp, four-space indented; the values come back.
TEST(HalCallsSnapshot, ValorizedSectionsApplyBack) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // Wraps a call that answers with a GenericResponse: it supplies a fresh context and reply, and
  // returns the reply. It uses EXPECT because a lambda that returns a value cannot hold an ASSERT,
  // so after a failed call the test goes on with whatever the reply holds.
  auto call = [](auto method) {
    grpc::ClientContext context;
    hal::GenericResponse reply;
    EXPECT_TRUE(method(&context, &reply).ok());
    return reply;
  };
  // The value is placed between quotes in the request text, since the Value field is a string. It
  // must therefore not contain a quote or a backslash itself.
  auto set_gain = [&](std::string value) {
    return call([&](grpc::ClientContext* context, hal::GenericResponse* reply) {
      return hal.dsp->SetValue(context, Text<hal::DSPSetRequest>(R"(Section: "OUTPUT" Channel: "CHL003" Block: "VOLUME01" Parameter: "GAIN" Value: ")" + value + R"(")"), reply);
    });
  };
  // The order makes the test mean something: set -9.5, take the snapshot, set 0, then apply. The
  // -9.5 found at the end can then come from the snapshot alone. Without the reset to 0 the test
  // would pass even if applying did nothing.
  set_gain("-9.500000");
  // The reply's text is parsed with exceptions on, so a snapshot that is not JSON fails the test
  // here, before anything is written back.
  const auto snapshot = nlohmann::json::parse(call([&](grpc::ClientContext* context, hal::GenericResponse* reply) {
    return hal.dsp->GetValorizedDspScheme(context, hal::EmptyRequest(), reply);
  }).result());
  set_gain("0");
  // Each section goes back under the very key it had in the snapshot. The key's case matters: the
  // table above has ApplySectionOnDsp refuse "output". The snapshot also holds FACTORY with
  // RMSCMP01, a block that SetValue refuses to write, so applying a section must accept such a
  // block without an error.
  for (const auto& [section, content] : snapshot.items()) {
    hal::DoubleParameterRequest request;
    request.set_parameter1(section);
    // dump(4) puts line breaks and indentation into the string, so this also shows that the call
    // parses formatted JSON and not just the compact form.
    request.set_parameter2(content.dump(4));
    auto reply = call([&](grpc::ClientContext* context, hal::GenericResponse* out) {
      return hal.dsp->ApplySectionOnDsp(context, request, out);
    });
    // An expect, so that one refused section does not keep the others from being tried. The
    // section's name is printed because the loop would otherwise hide which one it was.
    EXPECT_EQ(reply.result(), "true") << section;
  }
  // Reads the value from simhal itself and not through another rpc. -9.5 is exact in a float, so
  // the plain comparison holds.
  EXPECT_EQ(hal.sim->Value("OUTPUT", "CHL003", "VOLUME01", "GAIN"), -9.5f);
}

// Every unary rpc of both services is served: none answers UNIMPLEMENTED. (The three streams have
// tests of their own.)
TEST(HalCallsCoverage, EveryRpcIsServed) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // The generated pool knows the services of the proto files linked into the test. Walking it
  // follows the interface itself, so a newly added rpc is called without being listed here.
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  // The generic stub sends raw bytes to a method given by its path. That lets one loop call each
  // unary method without naming its message types.
  grpc::GenericStub generic(hal.channel);
  int methods = 0;
  // These are the names in the proto files, package included, which differ from the C++ namespace
  // used elsewhere. They also form the call path, as in /serverProtoFiles.DspFunctions/GetValue.
  for (const char* name : {"serverProtoFiles.DspFunctions", "serverProtoFiles.DeviceFunctions"}) {
    const auto* service = pool->FindServiceByName(name);
    // The lookup gives null for an unknown name, and the loop below would then follow a null
    // pointer.
    ASSERT_NE(service, nullptr);
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      // Counted before the streams are skipped, so the total at the end includes them.
      ++methods;
      // UnaryCall expects one reply and then the end of the call, which does not fit a method that
      // streams its replies.
      if (method->server_streaming()) continue;
      grpc::ClientContext context;
      grpc::Slice nothing("");  // an empty message of every type
      grpc::ByteBuffer request(&nothing, 1);
      grpc::ByteBuffer reply;
      // The call is asynchronous and reports its status from a callback, which may run on a thread
      // of gRPC. The promise carries the status back to this thread.
      std::promise<grpc::Status> done;
      generic.UnaryCall(&context, "/" + std::string(name) + "/" + method->name(), {}, &request, &reply,
                        [&done](grpc::Status status) { done.set_value(std::move(status)); });
      // Waits for the callback before this pass of the loop ends. The context, the buffers and the
      // promise are locals that the call uses by pointer or reference, so they must not go away
      // earlier. It also means that the methods run one after another.
      const grpc::Status status = done.get_future().get();
      // Any other status counts as served. Many methods refuse an empty request, for example for
      // lack of a valid number or channel, and that refusal already shows that a handler ran. An
      // expect lets one run list all the methods that are not served.
      EXPECT_NE(status.error_code(), grpc::StatusCode::UNIMPLEMENTED) << method->full_name();
    }
  }
  // The total of both services with the three streams, so 95 of them are really called. Adding or
  // removing an rpc changes the number, and this line then has to change with it.
  EXPECT_EQ(methods, 98);
}

}  // namespace
}  // namespace simhal::testing
