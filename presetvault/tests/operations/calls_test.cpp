// The preset calls without gRPC: their GUID checks, texts, stored results and notifications.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fakes.h"
#include "operations/apply_plan.h"

namespace presetvault::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The call's failure, without its value.
template <class T>
basekit::Result<void> Outcome(const basekit::Result<T>& result) {
  // Drops the value and keeps the error, so calls that return different types fit the one
  // signature used in the table of cases.
  if (!result) return std::unexpected(result.error());
  return {};
}

// Writes the section files before each test and sets ten slots, so GUIDs 0 to 9 are valid and 10
// is the first one refused. The base fixture's constructor has run by then, and its store has
// created the conf folder these writes need.
class CallsTest : public OperationsFixture {
 protected:
  CallsTest() {
    // An amplifier module and FIR, but no AES: the device whose system sections include
    // OUTPUTCONFIGURATION and FIR and leave AES out.
    WriteConf("amplifier.json", R"({"has-aes":false,"has-fir":true,"module1":"AMP","serial":"S1"})");
    WriteConf("groups.json", "[]");
    WriteConf("output-configuration.json", "{}");
    WriteConf("wifi.json", "{}");
    WriteConf("ethernet.json", "{}");
    WriteConf("bluetooth.json", "{}");
    store_.max_presets = 10;
  }
  std::string TextOf(const presetdoc::DevicePreset& preset) { return *presetdoc::Marshal(preset); }
};

TEST_F(CallsTest, EveryCallThatNamesAStoredPresetChecksItsGuid) {
  // Slot 1 only makes the store non-empty. No call below names it, so a lookup that ignored its
  // GUID would show up as an unexpected success.
  store_.Load(1, MakePreset("one"), "1.json", log_);
  store_.Load(12, MakePreset("twelve"), "12.json", log_);  // loaded, but beyond MaxPresets
  using Call = std::function<basekit::Result<void>(Operations&, int)>;
  struct Case {
    const char* name;
    Call call;
    bool existing;  // valid and existing, else valid only
  };
  // The table makes 26 calls: five calls that need a stored preset with four GUIDs each, and two
  // that only need a valid slot with three each.
  const Case cases[] = {
      {"GetDevicePreset", [](Operations& o, int g) { return Outcome(o.GetDevicePreset(g)); }, true},
      {"GetDevicePresetSections",
       [](Operations& o, int g) { return Outcome(o.GetDevicePresetSections(g)); }, true},
      {"ApplyDevicePreset", [](Operations& o, int g) { return o.ApplyDevicePreset(g, {}, {}); }, true},
      {"ApplyAllDevicePreset", [](Operations& o, int g) { return o.ApplyAllDevicePreset(g); }, true},
      {"DeleteDevicePreset", [](Operations& o, int g) { return o.DeleteDevicePreset(g); }, true},
      {"CreateDevicePresetAndSave",
       [](Operations& o, int g) { return Outcome(o.CreateDevicePresetAndSave("n", g, "")); }, false},
      {"SaveDevicePreset", [](Operations& o, int g) { return o.SaveDevicePreset("{}", g); }, false},
  };
  for (const Case& c : cases) {
    // One below the range, the first beyond it, one stored but out of range, and one valid but
    // empty. GUID 12 proves that being in the store is not enough to pass.
    for (int guid : {-1, 10, 12, 5}) {
      if (!c.existing && guid == 5) continue;  // a free slot is valid for these
      auto result = c.call(operations_, guid);
      ASSERT_FALSE(result) << c.name << " " << guid;
      // The GUID text is expected even for SaveDevicePreset, whose content is just "{}", so the
      // slot has to be checked before the content can be refused for a reason of its own.
      const std::string expected = c.existing ? basekit::Format("GUID %d is not valid or does not exist", guid)
                                              : basekit::Format("GUID %d is not valid", guid);
      EXPECT_EQ(result.error().Text(), expected) << c.name;
      EXPECT_TRUE(Logged(expected)) << c.name;
    }
  }
  // A refused GUID must stop the call before it reaches the hardware or tells listeners anything.
  EXPECT_THAT(peers_.Calls(), IsEmpty());
  EXPECT_THAT(peers_.events, IsEmpty());
}

TEST_F(CallsTest, HeaderListIsSortedAndHoldsEveryStoredPreset) {
  EXPECT_THAT(*operations_.GetDevicePresetHeaderList(), IsEmpty());
  // Loaded out of order on purpose, with 12 and -2 outside the ten slots: the list covers what is
  // stored, not what is valid.
  store_.Load(12, MakePreset("twelve"), "12.json", log_);
  store_.Load(-2, MakePreset("minus"), "-2.json", log_);
  store_.Load(3, MakePreset("three"), "3.json", log_);
  auto headers = operations_.GetDevicePresetHeaderList();
  ASSERT_TRUE(headers);
  ASSERT_EQ(headers->size(), 3u);
  EXPECT_EQ((*headers)[0].guid, -2);
  EXPECT_EQ((*headers)[1].guid, 3);
  EXPECT_EQ((*headers)[2].guid, 12);
  EXPECT_EQ((*headers)[1].header, *presetdoc::Marshal(MakePreset("three").Header));
  // The header travels as JSON text indented by four spaces, so a change of indentation changes
  // the result.
  EXPECT_THAT((*headers)[1].header, HasSubstr("\n    \"Name\": \"three\""));
}

TEST_F(CallsTest, SectionsDependOnTheDevice) {
  store_.Load(1, MakePreset("one"), "1.json", log_);
  auto sections = operations_.GetDevicePresetSections(1);
  ASSERT_TRUE(sections);
  // The preset also holds FACTORY, which must not be offered as an audio section. The other four
  // come in alphabetical order.
  EXPECT_THAT(sections->audio, ElementsAre("INPATCH", "INPUT", "MATRIX", "OUTPUT"));
  EXPECT_THAT(sections->system,
              ElementsAre("OUTPUTCONFIGURATION", "WIFI", "ETHERNET", "BLUETOOTH", "PLAYER", "FIR", "LABELS"));

  // Rewriting the file between two calls shows that the configuration is read on each call. A
  // module of "none" removes OUTPUTCONFIGURATION, the absent has-fir removes FIR, and has-aes adds
  // AES.
  WriteConf("amplifier.json", R"({"module1":"none","has-aes":true})");
  EXPECT_THAT(operations_.GetDevicePresetSections(1)->system,
              ElementsAre("WIFI", "ETHERNET", "BLUETOOTH", "PLAYER", "AES", "LABELS"));
  // Without the file the call still succeeds: it logs the problem and lists just the sections that
  // need no amplifier feature.
  fs::remove(Conf("amplifier.json"));
  EXPECT_THAT(operations_.GetDevicePresetSections(1)->system,
              ElementsAre("WIFI", "ETHERNET", "BLUETOOTH", "PLAYER", "LABELS"));
  EXPECT_TRUE(Logged("Cannot read amplifier configuration : "));
}

TEST_F(CallsTest, CreateReturnsASnapshotAndStoresNothing) {
  auto text = operations_.CreateDevicePreset("fresh", "matrix");
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_THAT(*text, HasSubstr("\"Type\": \"matrix\""));
  EXPECT_THAT(store_.Guids(), IsEmpty());
  EXPECT_THAT(peers_.events, IsEmpty());

  // Makes FolderStore::NewPresetHeader fail with this text, which the log must carry after the
  // call's own prefix.
  store_.header_error = "no model";
  auto failed = operations_.CreateDevicePreset("fresh", "");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(Logged("Cannot create preset header : no model"));
}

TEST_F(CallsTest, CreateAndSaveReplacesTheSlotButRefusesANameInUse) {
  store_.Load(4, MakePreset("old"), "4.json", log_);
  store_.Load(5, MakePreset("taken"), "5.json", log_);
  // Slot 4 is occupied, yet "new" is used by no stored preset, so the old one is overwritten
  // without a separate delete.
  auto text = operations_.CreateDevicePresetAndSave("new", 4, "");
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(store_.Get(4)->Header.Name, "new");
  // The returned text and the file must be identical, byte for byte.
  EXPECT_EQ(*basekit::ReadFile(PresetFile("4.json")), *text);
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Create", "4", Priority::kMid}));

  // "taken" sits in slot 5 and "new" now sits in slot 4 itself. The store's name check isn't told
  // which slot is being written, so both are refused.
  for (const char* name : {"taken", "new"}) {  // the slot's own preset counts too
    auto refused = operations_.CreateDevicePresetAndSave(name, 4, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), basekit::Format("cannot save preset with name %s because another preset "
                                                      "exists with the same name", name));
  }
  EXPECT_TRUE(Logged("Cannot save preset at GUID 4 : "));
  // Still the one event from the successful save: refusals send none.
  EXPECT_EQ(peers_.events.size(), 1u);
}

TEST_F(CallsTest, SaveChecksCompatibility) {
  presetdoc::DevicePreset other = MakePreset("other");
  // FolderStore accepts a preset when either the model is 42 or the scheme is "sim.dsp". Model 7
  // with "other.dsp" meets neither condition.
  other.Header.Model = 7;
  other.Header.Scheme = "other.dsp";
  auto refused = operations_.SaveDevicePreset(TextOf(other), 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "Preset is not compatible with this device : <nil>");

  other.Header.Scheme = "sim.dsp";  // another model, the same DSP program
  ASSERT_TRUE(operations_.SaveDevicePreset(TextOf(other), 2));
  EXPECT_EQ(store_.Get(2)->Header.Name, "other");
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Create", "2", Priority::kMid}));

  auto unparsable = operations_.SaveDevicePreset("{", 3);
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(Logged("Cannot unmarshal device preset into struct : "));
}

TEST_F(CallsTest, EmptyGuidIsTheLowestFreeSlot) {
  // With four slots and 0, 1 and 3 taken, the lowest gap is 2. Filling it leaves no slot, and the
  // error names the limit.
  store_.max_presets = 4;
  store_.Load(0, MakePreset("a"), "0.json", log_);
  store_.Load(1, MakePreset("b"), "1.json", log_);
  store_.Load(3, MakePreset("c"), "3.json", log_);
  EXPECT_EQ(*operations_.GetEmptyGUID(), 2);
  store_.Load(2, MakePreset("d"), "2.json", log_);
  auto none = operations_.GetEmptyGUID();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "maximum number of device presets reached (4)");
}

TEST_F(CallsTest, ApplyOfAStoredPresetSendsApplyOrError) {
  store_.Load(6, MakePreset("six"), "6.json", log_);
  ASSERT_TRUE(operations_.ApplyAllDevicePreset(6));
  EXPECT_EQ(operations_.GetLastAppliedPresetName(), "six");
  // Every DSP section of the preset, then output configuration, player, FIR, labels; never the network.
  EXPECT_THAT(peers_.progress.back(), (Progress{9, 9, "LABELS"}));
  EXPECT_THAT(peers_.CallsOf("SetTechnology"), IsEmpty());
  EXPECT_THAT(peers_.CallsOf("SetAlias"), IsEmpty());
  EXPECT_EQ(store_.Get(6)->Header.Name, "six");

  // The progress check above counts five audio sections plus four system steps, nine jobs in all.
  // From here on the hardware refuses the output configuration.
  peers_.Fail("ApplyOutputConfiguration");
  ASSERT_FALSE(operations_.ApplyDevicePreset(6, {"MATRIX"}, {kOutputConfiguration}));
  // Events pile up over the test: "Apply" is from the first call and "Error" from the second,
  // which sends no "Apply" of its own.
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Apply", "6", Priority::kMid}, Event{"Error", "6", Priority::kHigh}));
}

TEST_F(CallsTest, ApplyOfADocumentSendsAnEmptyApplyOrItsNameInError) {
  ASSERT_TRUE(operations_.ApplyAllThisDevicePreset(TextOf(MakePreset("doc"))));
  // Unlike a stored preset, a document applied whole also reaches the network settings.
  EXPECT_THAT(peers_.CallsOf("SetTechnology"), ElementsAre("SetTechnology wifi false"));
  EXPECT_EQ(operations_.GetLastAppliedPresetName(), "doc");
  EXPECT_THAT(store_.Guids(), IsEmpty());

  peers_.Fail("APPower");
  // No audio section and only the Wi-Fi one, so the failing APPower is what ends this call. With
  // no GUID to report, the event carries the document's preset name.
  ASSERT_FALSE(operations_.ApplyAllThisDevicePresetSections(TextOf(MakePreset("doc2")), {}, {kWifi}));
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Apply", "", Priority::kMid}, Event{"Error", "doc2", Priority::kHigh}));

  auto unparsable = operations_.ApplyAllThisDevicePreset("nope");
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(Logged("Cannot parse preset JSON : "));
  EXPECT_EQ(peers_.events.size(), 2u);  // a document that does not parse is not applied at all
}

}  // namespace
}  // namespace presetvault::testing
