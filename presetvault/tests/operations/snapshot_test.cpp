// The snapshot: its sources in order, what stops it and what keeps the defaults.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "operations/snapshot.h"

namespace presetvault::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These tests call Snapshot directly, with configuration files in a folder and a recording fake
// for the peers, and check the resulting document, the peer calls and the log lines. The
// constructor writes a valid file for each source, and a test then removes or changes what it is
// about. Values differ from the defaults, so a field shows where it came from. Take runs the
// snapshot with a fixed header.
class SnapshotTest : public OperationsFixture {
 protected:
  SnapshotTest() {
    WriteConf("amplifier.json", R"({"has-aes":true,"serial":"S1"})");
    WriteConf("groups.json", R"([{"Name":"g","Type":1,"Channels":[1,1,0,0,0,0,0,0]}])");
    WriteConf("output-configuration.json", R"({"CHL001":{"preset":"P1","speaker-impedance":"8"}})");
    WriteConf("wifi.json", R"({"ap-name":"AP","ap-pwd":"pw","ap-status":true,"method":"static","power":true})");
    WriteConf("ethernet.json", R"({"method":"static"})");
    WriteConf("bluetooth.json", R"({"alias":"file-alias","power-on-boot":true})");
    WriteConf("player.json", R"({"mode":"RADIO","volume":12})");
    WriteConf("fir.json", R"([{"name":"f1","tapsNumber":2,"taps":[0.5,0.5]}])");
    WriteConf("labels.json", R"({"main":{"in":[{"writable":true,"labels":["Mic"],"linked":[]}],"out":[]}})");
  }
  basekit::Result<presetdoc::DevicePreset> Take() {
    // The fake is passed twice because it plays both peer roles. That puts all peer calls in one
    // record, so their order across the roles can be checked.
    return Snapshot({.Version = 2, .Name = "snap", .Model = 42, .Scheme = "", .BlockDataSize = 0, .Creator = "SERPIO",
                     .Type = "device"},
                    peers_, peers_, store_.Defaults(), log_);
  }
};

TEST_F(SnapshotTest, GathersEverySource) {
  // Differs from the file-alias in bluetooth.json, so the result shows which of the two sources
  // was used.
  peers_.alias = "manager-alias";
  peers_.aes = true;
  auto preset = Take();
  ASSERT_TRUE(preset) << preset.error().Text();
  EXPECT_EQ(preset->Header.Name, "snap");
  ASSERT_TRUE(preset->AudioSettings);
  EXPECT_EQ(preset->AudioSettings->size(), 4u);  // FACTORY kept too: the document holds what the DSP reports
  EXPECT_EQ(preset->AudioSettings->at("INPUT")["CHL001"]["VOLUME01"]["GAIN"], -3);
  ASSERT_EQ(preset->Groups->size(), 1u);
  EXPECT_EQ((*preset->Groups)[0].Name, "g");
  EXPECT_EQ(preset->OutputConfiguration->at("CHL001").Preset, "P1");
  EXPECT_EQ(preset->Wifi.APName, "AP");
  EXPECT_EQ(preset->Ethernet.Method, "static");
  EXPECT_EQ(preset->Bluetooth.Alias, "manager-alias");  // the manager's answer wins
  EXPECT_TRUE(preset->Bluetooth.PowerOnBoot);
  EXPECT_EQ(preset->Player.Mode, "RADIO");
  ASSERT_EQ(preset->FIR.size(), 1u);
  EXPECT_EQ(preset->FIR[0].Name, "f1");
  EXPECT_TRUE(preset->AES);
  EXPECT_EQ(preset->Labels.at("main").In[0].Labels[0], "Mic");
  // The order is part of the check: the DSP is asked first, so a DSP that fails stops the snapshot
  // before the other peers are bothered.
  EXPECT_THAT(peers_.Calls(), ElementsAre("GetDSPScheme", "GetAlias", "GetAES"));
}

// With three files gone and no AES on the model, the snapshot must still succeed. Each gap is
// filled from the defaults and leaves its own log line.
TEST_F(SnapshotTest, OptionalSourcesKeepTheirDefaults) {
  fs::remove(Conf("player.json"));
  fs::remove(Conf("fir.json"));
  fs::remove(Conf("labels.json"));
  WriteConf("amplifier.json", R"({"has-aes":false,"serial":"S1"})");
  auto preset = Take();
  ASSERT_TRUE(preset) << preset.error().Text();
  // The seeded file had RADIO and 12, so USB and 50 can come only from the defaults.
  EXPECT_EQ(preset->Player.Mode, "USB");
  EXPECT_EQ(preset->Player.Volume, 50);
  EXPECT_EQ(preset->FIR.size(), 8u);
  EXPECT_TRUE(preset->Labels.empty());
  EXPECT_FALSE(preset->AES);
  EXPECT_EQ(preset->Bluetooth.Alias, "file-alias");  // the manager did not answer
  // With has-aes false the peer must not be asked at all; false is filled in without a call.
  EXPECT_THAT(peers_.CallsOf("GetAES"), IsEmpty());
  EXPECT_TRUE(Logged("Cannot unmarshal player configuration content : "));
  EXPECT_TRUE(Logged("Cannot unmarshal FIR configuration content : "));
  EXPECT_TRUE(Logged("Cannot get channels labels, default values will be exported instead : "));
  EXPECT_TRUE(Logged("Model has not AES, defaulting to false ..."));
}

TEST_F(SnapshotTest, RequiredSourcesStopItWithoutReadingTheLaterOnes) {
  struct Case {
    std::string remove;  // file removed, or "" for a failing DSP
    std::string line;
    std::string later;   // a later source that must not be read
  };
  const Case cases[] = {
      {"", "Cannot get DSP scheme : GetDSPScheme failed", "groups.json"},
      {"groups.json", "Cannot unmarshal groups content : ", "output-configuration.json"},
      {"output-configuration.json", "Cannot unmarshal output configuration content : ", "ethernet.json"},
      {"wifi.json", "Cannot unmarshal wifi configuration content : ", "ethernet.json"},
      {"ethernet.json", "Cannot unmarshal ethernet configuration content : ", "player.json"},
      {"bluetooth.json", "Cannot unmarshal bluetooth configuration content : ", "player.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new fake for each case keeps the DSP failure of the first one out of those that follow.
    RecordingPeers peers;
    if (c.remove.empty()) peers.Fail("GetDSPScheme");
    else fs::rename(Conf(c.remove), Conf(c.remove + ".away"));
    // A later file is made unreadable JSON: reading it would log its parse error. (The defaults that
    // the snapshot starts from read wifi.json and bluetooth.json themselves, so those are not used.)
    fs::rename(Conf(c.later), Conf(c.later + ".kept"));
    WriteConf(c.later, "not json");
    {
      // Lines from the previous case would otherwise satisfy or spoil the checks below. The lock
      // guards the list that the log writes to.
      std::lock_guard lock(lines_mutex_);
      lines_.clear();
    }
    auto preset = Snapshot({}, peers, peers, store_.Defaults(), log_);
    EXPECT_FALSE(preset);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_FALSE(Logged("Cannot parse")) << "a later source was read";
    // Moving the kept file back overwrites the unreadable one, so the next case starts with a
    // complete set of files.
    fs::rename(Conf(c.later + ".kept"), Conf(c.later));
    if (!c.remove.empty()) fs::rename(Conf(c.remove + ".away"), Conf(c.remove));
  }
}

TEST_F(SnapshotTest, DspDataThatIsNotAnObjectFails) {
  // The first text is not JSON at all; the second is valid JSON but an array. Both must end in the
  // same error, so parsing alone is not enough.
  for (const std::string scheme : {"not json", "[1,2]"}) {
    peers_.scheme = scheme;
    auto preset = Take();
    EXPECT_FALSE(preset) << scheme;
    EXPECT_TRUE(Logged("Cannot unmarshal DSP data : ")) << scheme;
  }
}

TEST_F(SnapshotTest, AesAskedForAndFailingStopsIt) {
  // The seeded amplifier has AES, so the peer is asked. Its failure then stops the snapshot,
  // whereas a model without AES simply gets false.
  peers_.Fail("GetAES");
  auto preset = Take();
  ASSERT_FALSE(preset);
  EXPECT_TRUE(Logged("Cannot get AES value : GetAES failed"));
}

}  // namespace
}  // namespace presetvault::testing
