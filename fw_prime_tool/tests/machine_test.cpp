// Reading the model list and the machine configurations, and looking models and modules up.

#include "src/machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "progtest/temp_folder.h"
#include "tests/log_lines.h"

namespace fwprime {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kFixtures = FIXTURES_DIR;

class MachineFiles : public ::testing::Test {
 protected:
  testhelp::LogLines log_{basekit::LogStyle::kLeveled};
  progtest::TempFolder folder_{"fwprime-machine"};
};

TEST_F(MachineFiles, TheModelListOfTheImage) {
  auto metadata = LoadModelJson(kFixtures + "/models.json", log_.Logger());
  ASSERT_TRUE(metadata) << metadata.error().Text();
  EXPECT_EQ(GetAmpliValue(*metadata, "PM-1000"), 2);
  EXPECT_EQ(GetModelValue(*metadata, "SIMAMP-8"), 18);
  EXPECT_EQ(GetModelBoard(*metadata, "SIMAMP-8"), "imx8");
  // The first of two entries of one model wins.
  EXPECT_EQ(GetModelValue(*metadata, "SIMAMP-4"), 17);
  EXPECT_EQ(GetModelBoard(*metadata, "SIMAMP-4"), "rpi4");
  // A code no byte can hold is kept as read: the sender decides what goes out.
  EXPECT_EQ(GetModelValue(*metadata, "SIMAMP-X"), 300);
  // Names are compared exactly.
  EXPECT_EQ(GetModelValue(*metadata, "simamp-4"), -1);
  EXPECT_EQ(GetModelBoard(*metadata, "simamp-4"), "");
  EXPECT_EQ(GetAmpliValue(*metadata, "pm-500"), -1);
  EXPECT_EQ(GetAmpliValue(*metadata, "SIMAMP-4"), -1);  // a model is not a module
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(MachineFiles, BothMachineConfigurationsOfTheImage) {
  auto four = LoadMachineConfigJson(kFixtures + "/simamp-4.json", log_.Logger());
  ASSERT_TRUE(four) << four.error().Text();
  EXPECT_EQ(four->Model, "SIMAMP-4");
  EXPECT_EQ(four->MicroFW, "simmcu.bin");
  EXPECT_EQ(four->DspBoot, "simdsp4.boot");
  EXPECT_EQ(four->TempThreshold, 85);
  EXPECT_EQ(four->AutosendTimer, 250);
  EXPECT_FALSE(four->HasAes);
  EXPECT_EQ(four->ChannelsIn.size(), 4u);
  EXPECT_FLOAT_EQ(four->ChannelsIn[0].LimitTh, -1.5f);
  ASSERT_EQ(four->Channelsout.size(), 4u);
  EXPECT_EQ(four->Channelsout[2].Attenuation, 3);
  EXPECT_EQ(four->Channelsout[2].Mode, "bridge");
  ASSERT_EQ(four->Comments.size(), 1u);
  EXPECT_EQ(four->Comments[0]._comment, "four channels, one module");

  auto eight = LoadMachineConfigJson(kFixtures + "/simamp-8.json", log_.Logger());
  ASSERT_TRUE(eight) << eight.error().Text();
  EXPECT_EQ(eight->Module2, "PM-1000");
  EXPECT_TRUE(eight->HasAes);
  EXPECT_EQ(eight->ChannelsIn.size(), 8u);
  ASSERT_EQ(eight->Channelsout.size(), 8u);
  EXPECT_FLOAT_EQ(eight->Channelsout[7].PresenceTh, -70.25f);
}

TEST_F(MachineFiles, KeysInAnyCaseMissingKeysAndUnknownKeys) {
  const std::string path = folder_.Put("m.json", R"({
    "model": "M", "MICROFW": "a.bin", "tempthreshold": 255, "autosendTIMER": 65535, "hasaes": true,
    "channelsOut": [{"attenuation": 12}], "ChannelsIn": [], "Unknown": {"deep": [1, 2]}
  })");
  auto config = LoadMachineConfigJson(path, log_.Logger());
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_EQ(config->Model, "M");
  EXPECT_EQ(config->MicroFW, "a.bin");
  EXPECT_EQ(config->TempThreshold, 255);
  EXPECT_EQ(config->AutosendTimer, 65535);
  EXPECT_TRUE(config->HasAes);
  ASSERT_EQ(config->Channelsout.size(), 1u);
  EXPECT_EQ(config->Channelsout[0].Attenuation, 12);
  EXPECT_TRUE(config->ChannelsIn.empty());  // a channel count of 0
  EXPECT_EQ(config->DspBoot, "");
  EXPECT_EQ(config->Module1, "");
}

TEST_F(MachineFiles, FilesThatCannotBeReadOrDecodedAreLoggedInTheirOwnWords) {
  struct Case {
    std::string_view name;
    std::string_view text;  // empty: the file is missing
    std::string_view error;
  };
  const Case cases[] = {
      {"attenuation out of range", R"({"Channelsout": [{"Attenuation": 300}]})",
       "json: cannot unmarshal number 300 into field Attenuation of type uint8"},
      {"temperature out of range", R"({"TempThreshold": -1})",
       "json: cannot unmarshal number -1 into field TempThreshold of type uint8"},
      {"timer out of range", R"({"AutosendTimer": 65536})",
       "json: cannot unmarshal number 65536 into field AutosendTimer of type uint16"},
      {"a text where a number belongs", R"({"TempThreshold": "85"})",
       "json: cannot unmarshal string into field TempThreshold of type uint8"},
      {"a list of the wrong kind", R"({"ChannelsIn": {"PresenceTh": 1}})",
       "json: cannot unmarshal object into field ChannelsIn of type array"},
      {"malformed JSON", R"({"Model": )", "json: parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testhelp::LogLines log(basekit::LogStyle::kLeveled);
    auto config = LoadMachineConfigJson(folder_.Put("bad.json", c.text), log.Logger());
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error().Text(), HasSubstr(c.error));
    EXPECT_THAT(log.Lines(), ElementsAre("[ERROR] Errore: json malformato, " + config.error().Text()));
  }

  const std::string missing = folder_.PathOf("missing.json");
  auto metadata = LoadModelJson(missing, log_.Logger());
  ASSERT_FALSE(metadata);
  EXPECT_EQ(metadata.error().Text(), "open " + missing + ": no such file or directory");
  EXPECT_THAT(log_.Lines(), ElementsAre("[ERROR] Errore: impossibile aprire il file json, open " + missing +
                                        ": no such file or directory"));
}

TEST_F(MachineFiles, AModelListOfTheWrongShapeIsMalformed) {
  auto metadata = LoadModelJson(folder_.Put("models.json", R"({"ModelCodes": [{"Model": "A", "Value": "17"}]})"),
                                log_.Logger());
  ASSERT_FALSE(metadata);
  EXPECT_EQ(metadata.error().Text(), "json: cannot unmarshal string into field Value of type int64");
  EXPECT_THAT(log_.Lines(), ElementsAre("[ERROR] Errore: json malformato, " + metadata.error().Text()));
}

}  // namespace
}  // namespace fwprime
