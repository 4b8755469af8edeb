// Writes of one parameter or filter type: what goes to the DSP, what the structure and the scheme
// file then hold.

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <thread>

#include "dsp_fixture.h"

namespace dsp {
namespace {

using ::testing::HasSubstr;
using simboard::Answer;
using simboard::Fault;
using wirebus::Bytes;

class Writes : public testing::DspOverSimBoard {};

TEST_F(Writes, WhatIsSentAndWhatIsStored) {
  struct Case {
    std::string name;
    BlockInfo block;
    std::string parameter;
    float value;
    Bytes payload;  // empty: nothing sent
    float stored;
  };
  const Case cases[] = {
      {"payload", {"factory", "chl001", "filter01"}, "q", 1.0f, {0x01, 0x23, 0x02, 0x00, 0x00, 0x80, 0x3F}, 1.0f},
      {"equal value", {"FACTORY", "CHL001", "FILTER01"}, "FREQ", 8000.0f, {}, 8000.0f},
      {"equal on a switch", {"FACTORY", "CHL001", "SW01"}, "STATE", 0.0f, {0x00, 0x7A, 0x00, 0, 0, 0, 0}, 0.0f},
      {"equal on a FIR", {"FACTORY", "CHL001", "FIR01"}, "TAPS", 0.0f, {0x00, 0x79, 0x00, 0, 0, 0, 0}, 0.0f},
      {"above max", {"INPUT", "CHL001", "VOLUME01"}, "GAIN", 20.0f, {0x00, 0x65, 0x00, 0x00, 0x00, 0x40, 0x41}, 12.0f},
      {"below min", {"INPUT", "CHL001", "FILTER01"}, "FREQ", 1.0f, {0x00, 0x66, 0x00, 0x00, 0x00, 0xA0, 0x41}, 20.0f},
      {"min equal to max", {"INPUT", "CHL002", "VOLUME01"}, "GAIN", 100.0f, {0x00, 0x68, 0x00, 0x00, 0x00, 0xC8, 0x42},
       100.0f},
  };
  const std::string path = CopyScheme(testing::kScheme4x4, [](nlohmann::json& s) {
    s["structure"]["FACTORY"]["CHL001"]["FILTER01"]["block_n"] = 0x0123;
    s["structure"]["FACTORY"]["CHL001"]["FIR01"]["parameters"]["TAPS"] = {{"value", 0}, {"min", 0}, {"max", 1}};
    s["structure"]["INPUT"]["CHL002"]["VOLUME01"]["parameters"]["GAIN"]["min"] = 0;
    s["structure"]["INPUT"]["CHL002"]["VOLUME01"]["parameters"]["GAIN"]["max"] = 0;
  });
  auto handler = Open(path);
  ASSERT_TRUE(handler);
  for (const Case& c : cases) {
    board_->ClearRequests();
    auto written = handler->SetParameter(c.block, c.parameter, c.value);
    ASSERT_TRUE(written) << c.name << ": " << written.error().Text();
    const std::vector<simboard::Request> sent = DspRequests(0x97);
    if (c.payload.empty()) {
      EXPECT_TRUE(sent.empty()) << c.name;
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].payload, c.payload) << c.name;
    }
    EXPECT_EQ(handler->GetParameter(c.block, c.parameter).value_or(-1), c.stored) << c.name;
  }
  EXPECT_FLOAT_EQ(DspBlockOf(0x0123).values.at(2), 1.0f);
  EXPECT_THAT(Logged(), HasSubstr("received invalid value 20.000000 to set on VOLUME01.GAIN : normalizing at 12.000000"));
}

TEST_F(Writes, AnAlwaysWriteIsSentEvenWhenTheStructureHoldsTheValue) {
  auto handler = Open(CopyScheme(testing::kScheme4x4));
  ASSERT_TRUE(handler);
  struct Case {
    std::string name;
    BlockInfo block;
    float value;
    Bytes payload;  // empty: refused, nothing sent
    float stored;
  };
  const Case cases[] = {
      {"equal value", {"gaincorrection", "chl001", "volume-1"}, 0.0f, {0x00, 0x6B, 0x00, 0, 0, 0, 0}, 0.0f},
      {"new value", {"GAINCORRECTION", "CHL002", "VOLUME-1"}, -4.0f, {0x00, 0x6C, 0x00, 0x00, 0x00, 0x80, 0xC0}, -4.0f},
      {"same again", {"GAINCORRECTION", "CHL002", "VOLUME-1"}, -4.0f, {0x00, 0x6C, 0x00, 0x00, 0x00, 0x80, 0xC0}, -4.0f},
      {"above max", {"INPUT", "CHL001", "VOLUME01"}, 20.0f, {0x00, 0x65, 0x00, 0x00, 0x00, 0x40, 0x41}, 12.0f},
      {"read-back block", {"INPUT", "CHL001", "RBACK-1"}, 1.0f, {}, -80.0f},
  };
  for (const Case& c : cases) {
    board_->ClearRequests();
    const std::string parameter = c.block.Block.find("RBACK") != std::string::npos ? "LEVEL" : "GAIN";
    auto written = handler->SetParameterAlways(c.block, parameter, c.value);
    const std::vector<simboard::Request> sent = DspRequests(0x97);
    if (c.payload.empty()) {
      EXPECT_FALSE(written) << c.name;
      EXPECT_TRUE(sent.empty()) << c.name;
    } else {
      ASSERT_TRUE(written) << c.name << ": " << written.error().Text();
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].payload, c.payload) << c.name;
    }
    EXPECT_EQ(handler->GetParameter(c.block, parameter).value_or(-1), c.stored) << c.name;
  }
}

TEST_F(Writes, RefusedWritesSendNothing) {
  auto handler = Open(CopyScheme(testing::kScheme4x4));
  ASSERT_TRUE(handler);
  struct Case {
    BlockInfo block;
    std::string parameter;
    std::string error;
  };
  const Case cases[] = {
      {{"factory", "chl001", "pkcomp01"}, "ratio", "error: write on block PKCOMP01 not allowed"},
      {{"FACTORY", "CHL001", "PKCOMP01"}, "CURVEADDR", "error: write on block PKCOMP01 not allowed"},
      {{"factory", "chl001", "rback-2"}, "level", "error: write on block RBACK-2 not allowed"},
      {{"FACTORY", "CHL001", "MIXER01"}, "GAIN", "parameter 'GAIN' not found on section[FACTORY]channel[CHL001]block[MIXER01] "},
  };
  for (const Case& c : cases) {
    auto written = handler->SetParameter(c.block, c.parameter, 3.0f);
    ASSERT_FALSE(written) << c.parameter;
    EXPECT_EQ(written.error().Text(), c.error);
  }
  EXPECT_TRUE(DspRequests(0x97).empty());
}

TEST_F(Writes, ADspErrorOrSilenceLeavesTheStructureUnchanged) {
  const std::string path = CopyScheme(testing::kScheme4x4);
  auto handler = Open(path);
  ASSERT_TRUE(handler);
  const BlockInfo volume{"INPUT", "CHL001", "VOLUME01"};
  board_->ScriptOnce(0x88, 0x97, Answer::Result(0x21));
  auto refused = handler->SetParameter(volume, "GAIN", -6.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "setting section[INPUT]channel[CHL001]block[VOLUME01].GAIN = -6.000000 : PARAM_PARAMETER_ERR");
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error setting GAIN : PARAM_PARAMETER_ERR"));
  board_->ScriptOnce(0x88, 0x97, Answer::Device().With(Fault::kNoAnswer));
  EXPECT_FALSE(handler->SetParameter(volume, "GAIN", -6.0f));
  EXPECT_EQ(handler->GetParameter(volume, "gain").value_or(-1), 0.0f);
  handler->Close();
  EXPECT_EQ(basekit::ReadFile(path).value_or(""), basekit::ReadFile(testing::kScheme4x4).value_or("-"));
}

TEST_F(Writes, AFilterTypeChangeStoresTheCanonicalNameAndWhatTheDspThenHolds) {
  auto handler = Open(CopyScheme(testing::kScheme4x4));
  ASSERT_TRUE(handler);
  const BlockInfo filter{"factory", "chl001", "filter01"};
  board_->Edit([](simboard::BoardState& s) { s.dsp.undeclared[115].values = {5000, 2, 1.5f, 0}; });
  ASSERT_TRUE(handler->SetFilterType(filter, "peaking"));
  const std::vector<simboard::Request> sent = DspRequests(0x95);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, (Bytes{0x00, 115, 4}));
  EXPECT_EQ(DspBlockOf(115).filter_type, 4);
  EXPECT_EQ(handler->GetFilterType(filter).value_or(""), "PARAMETRIC_FILTER");
  const std::pair<const char*, float> expected[] = {{"FREQ", 5000}, {"BOOST", 2}, {"Q", 1.5f}, {"POLARITY", 0}};
  for (const auto& [parameter, value] : expected) EXPECT_EQ(handler->GetParameter(filter, parameter).value_or(-1), value);

  board_->ClearRequests();
  EXPECT_TRUE(handler->SetFilterType(filter, "PARAMETRIC_FILTER"));  // already that type
  auto unknown = handler->SetFilterType(filter, "banana");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "filter name 'banana' not valid");
  EXPECT_EQ(handler->GetFilterType({"factory", "chl001", "none"}).error().Text(),
            "error: block {Section:FACTORY Channel:CHL001 Block:NONE} doesn't exist");
  EXPECT_TRUE(board_->Requests().empty());
}

TEST_F(Writes, WritersOfOneParameterEndOnOneValueEverywhere) {
  const std::string path = CopyScheme(testing::kScheme4x4);
  auto handler = Open(path);
  ASSERT_TRUE(handler);
  const BlockInfo volume{"GAINCORRECTION", "CHL002", "VOLUME-1"};
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < 10; ++i) (void)handler->SetParameter(volume, "GAIN", -1.0f * (w * 10 + i + 1));
      });
    }
  }
  handler->Close();
  const float stored = handler->GetParameter(volume, "GAIN").value_or(1);
  EXPECT_EQ(DspBlockOf(108).values.at(0), stored);
  Structure on_disk;
  ASSERT_TRUE(DecodeDspStruct(basekit::ReadFile(path).value_or(""), on_disk, {}, log_));
  EXPECT_EQ(on_disk.Sections["GAINCORRECTION"]["CHL002"]["VOLUME-1"].Parameters["GAIN"].Value, stored);
}

TEST_F(Writes, AfterCloseTheFileHoldsTheStructureByteForByte) {
  const std::string real = CopyScheme(testing::kSchemeHal);
  const std::string link = folder_.PathOf("in-use.json");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  auto handler = Open(link);
  ASSERT_TRUE(handler);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(handler->SetParameter({"OUTPUT", "CHL00" + std::to_string(i % 4 + 1), "DELAY01"}, "DELAY", i));
  ASSERT_TRUE(handler->SetFilterType({"OUTPUT", "CHL001", "FILTER02"}, "LOWPASS"));
  handler->Close();
  EXPECT_EQ(basekit::ReadFile(real).value_or(""), handler->GetDSPStructure().value_or("-"));
  struct stat status {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));  // the link stays, its target is replaced
  ASSERT_EQ(::stat(real.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

TEST_F(Writes, ASchemeThatCannotBeOpenedForWritingServesAndIsNeverRewritten) {
  const std::string path = CopyScheme(testing::kScheme4x4);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(folder_.Root().c_str(), 0777), 0);
  // Without the override a superuser has, as the device's service user runs.
  const int previous = ::setfsuid(65534);
  auto handler = Open(path);
  ::setfsuid(previous);
  ASSERT_TRUE(handler);
  const BlockInfo volume{"INPUT", "CHL001", "VOLUME01"};
  ASSERT_TRUE(handler->SetParameter(volume, "GAIN", -10.0f));
  EXPECT_EQ(handler->GetParameter(volume, "GAIN").value_or(0), -10.0f);
  EXPECT_EQ(DspBlockOf(101).values.at(0), -10.0f);
  handler->Close();
  EXPECT_EQ(basekit::ReadFile(path).value_or(""), basekit::ReadFile(testing::kScheme4x4).value_or("-"));
  EXPECT_THAT(Logged(), HasSubstr("[WARNING] error closing dsp file: invalid argument"));
}

TEST(MicroResponse, TheFloatInTheFirstFourBytes) {
  EXPECT_EQ(returnConvertedMicroResponse(Bytes{0x00, 0x00, 0x80, 0x3F, 0x07}).value_or(0), 1.0f);
  EXPECT_EQ(returnConvertedMicroResponse(Bytes{1, 2, 3}).error().Text(), "error: received invalid data from micro [1 2 3]");
}

}  // namespace
}  // namespace dsp
