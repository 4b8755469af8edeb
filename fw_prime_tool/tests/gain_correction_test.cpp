// The ADC of the board revision, and the gain correction it calls for, on the simulated board.

#include "src/gain_correction.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "board_fixture.h"
#include "boardbus/dsp/scheme.h"

namespace fwprime {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using simboard::Answer;

const std::string kScheme4x4 = std::string(VANTREL_SOURCE_DIR) + "/testkit/simboard/fixtures/scheme-4x4.json";
constexpr std::uint8_t kSetParFloat = 0x97;

class Gains : public testhelp::OverSimBoard {
 protected:
  // The fixture with GAINCORRECTION extended to eight channels (CHL005 to CHL008 numbered 0x205 to
  // 0x208), under the given file name.
  std::string Scheme(const std::string& name) {
    nlohmann::json scheme = nlohmann::json::parse(basekit::ReadFile(kScheme4x4).value());
    for (int n = 5; n <= 8; ++n) {
      nlohmann::json block = scheme["structure"]["GAINCORRECTION"]["CHL001"];
      block["VOLUME-1"]["block_n"] = 0x200 + n;
      scheme["structure"]["GAINCORRECTION"][basekit::Format("CHL%03d", n)] = block;
    }
    return folder_.Put(name, scheme.dump(1));
  }

  // GAIN of GAINCORRECTION's channels 1 to 8 as the file holds them.
  static std::vector<float> FileGains(const std::string& path) {
    dsp::Structure structure;
    basekit::Logger quiet(basekit::LogStyle::kLeveled, [](std::string_view) {});
    EXPECT_TRUE(dsp::DecodeDspStruct(basekit::ReadFile(path).value_or(""), structure, {}, quiet));
    std::vector<float> gains;
    for (int n = 1; n <= 8; ++n) {
      gains.push_back(structure.Sections["GAINCORRECTION"][basekit::Format("CHL%03d", n)]["VOLUME-1"].Parameters["GAIN"].Value);
    }
    return gains;
  }

  basekit::ManualClock clock_;
};

TEST_F(Gains, TheModelTheSchemeAndTheAdcDecideTheChannelsAndTheGain) {
  struct Case {
    std::string name;
    std::uint8_t model;
    std::string adc;
    int channels;  // set, from CHL001
    float gain;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"any-1.0.0.json", 99, "AK5554", 8, -8, {"[DEBUG] model code: 99"}},
      {"x-4x4-1.0.0.json", 100, "AK5552", 8, -8, {}},
      {"x-4x4-1.0.0.json", 5, "AK5534", 4, -4, {}},
      {"x-8x8-1.0.0.json", 5, "AK5534", 8, -4, {}},
      {"x-4x4-2.0.0.json", 5, "AK5554", 0, 0,
       {"[DEBUG] exit from setting gaincorrection's volmes: nothing to do with ADC AK5554"}},
      {"plain-1.0.0.json", 5, "AK5552", 0, 0,
       {"[WARNING] setting default number of channels to attenuate to 4",
        "[DEBUG] exit from setting gaincorrection's volmes: nothing to do with ADC AK5552"}},
      {"x-4x4-3.0.0.json", 5, "UNKNOWN", 4, -4,
       {"[WARNING] ADC type not valid (adc type: 'UNKNOWN')", "[WARNING] setting attenuation to default -4 dB"}},
      {"plain-2.0.0.json", 7, "AK5534", 4, -4, {"[WARNING] setting default number of channels to attenuate to 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.adc + " model " + std::to_string(c.model));
    const std::string path = Scheme(c.name);
    board_->ClearRequests();
    ClearLog();
    auto set = SetGainCorrection(comm_, path, c.adc, -3.6f, c.model, log_, clock_);
    ASSERT_TRUE(set) << set.error().Text();
    EXPECT_EQ(RequestsOf(0x88, kSetParFloat).size(), static_cast<std::size_t>(c.channels));
    std::vector<float> expected(8, 0.0f);
    std::fill_n(expected.begin(), c.channels, c.gain);
    EXPECT_EQ(FileGains(path), expected);  // on disk once it returns
    for (const std::string& line : c.logged) EXPECT_THAT(Lines(), Contains(line));
    if (c.channels > 0) {
      EXPECT_THAT(Lines(), Contains(basekit::Format("[INFO] setting {Section:GAINCORRECTION Channel:CHL001 "
                                                    "Block:VOLUME-1} to %f dB", c.gain)));
    }
  }
}

TEST_F(Gains, ASecondRunSendsTheGainsAgain) {
  const std::string path = Scheme("x-4x4-1.0.0.json");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    board_->ClearRequests();
    ASSERT_TRUE(SetGainCorrection(comm_, path, "AK5534", -3.6f, 5, log_, clock_));
    const std::vector<simboard::Request> sent = RequestsOf(0x88, kSetParFloat);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].payload, (wirebus::Bytes{0x00, 0x6B, 0x00, 0x00, 0x00, 0x80, 0xC0}));  // block 107, -4.0
  }
}

TEST_F(Gains, TheFirstFailedWriteEndsItAndAMissingSchemeSendsNothing) {
  const std::string path = Scheme("x-4x4-1.0.0.json");
  board_->ScriptOnce(0x88, kSetParFloat, Answer::Device());
  board_->ScriptOnce(0x88, kSetParFloat, Answer::Result(0xFF));
  auto set = SetGainCorrection(comm_, path, "AK5534", -3.6f, 5, log_, clock_);
  ASSERT_FALSE(set);
  EXPECT_EQ(RequestsOf(0x88, kSetParFloat).size(), 2u);
  EXPECT_EQ(FileGains(path), (std::vector<float>{-4, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error setting {Section:GAINCORRECTION Channel:CHL002 Block:VOLUME-1} to "
                                  "-4.000000 dB: " + set.error().Text()));

  board_->ClearRequests();
  auto missing = SetGainCorrection(comm_, folder_.PathOf("none-4x4.json"), "AK5534", -3.6f, 5, log_, clock_);
  ASSERT_FALSE(missing);
  EXPECT_THAT(Lines(), Contains("[ERROR] error on new dsp handler : " + missing.error().Text()));
  EXPECT_TRUE(board_->Requests().empty());
}

TEST_F(Gains, TheAdcIsTheBoardRevisionsOwn) {
  struct Case {
    std::uint8_t revision;
    std::string adc;
    std::string error;
  };
  const Case cases[] = {
      {1, "AK5534", ""}, {0, "AK5554", ""}, {10, "AK5552", ""}, {4, "UNKNOWN", "cannot find ADC type for this board"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.revision));
    board_->Edit([&](simboard::BoardState& s) { s.micro.board_revision = c.revision; });
    const AdcType adc = GetADCType(comm_, log_);
    EXPECT_EQ(adc.name, c.adc);
    EXPECT_EQ(adc.error ? adc.error->Text() : "", c.error);
  }
  board_->ScriptOnce(0x80, 0x70, Answer::Result(0xFF));
  const AdcType failed = GetADCType(comm_, log_);
  EXPECT_EQ(failed.name, "UNKNOWN");
  ASSERT_TRUE(failed.error);
  EXPECT_THAT(Lines(), Contains("[ERROR] Cannot get board revision id : " + failed.error->Text()));
}

}  // namespace
}  // namespace fwprime
