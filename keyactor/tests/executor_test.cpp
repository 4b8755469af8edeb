// The executor's start, its files byte for byte, the DSP volume blocks of the scheme, the "dsp"
// notifications and the group and settings operations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "basekit/files.h"
#include "tests/fixture.h"

namespace keyactor {
namespace {

using testing::Rig;
using testing::WaitUntil;

// What a fresh start writes. Files are compared as text, so key order and the absence of spaces
// count too.
constexpr const char* kNoGroup = R"({"volumeOffset":2,"volumeType":0,"alignedVolumes":false,"dspVolumeBlocks":[]})";

TEST(KeyactorExecutor, StartTable) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    std::string scheme;    // empty: simhal's
    std::string written;
    std::string params;
    std::vector<std::string> logged;
    std::size_t blocks;
    bool corrupt_kept;
  };
  // Damage is treated in two ways. Text that does not parse, or a value of the wrong type,
  // discards the whole file for the defaults and keeps a copy aside. A value out of range costs
  // only itself: type 3 becomes 0 and offset 0 becomes 2, while alignedVolumes stays true. A
  // listed block that the scheme lacks, such as NOPE, is dropped from the group.
  const Case cases[] = {
      {"no settings file", nullptr, "", kNoGroup, "[]",
       {"[WARNING] cannot read configuration file open ", "using default values {VolumeOffset:2 VolumeType:0 AlignedVolumes:false DspVolumeBlocks:[]}"},
       12, false},
      {"a broken file is kept aside", "{\"volumeOffset\":", "", kNoGroup, "[]", {"[ERROR] error parsing file "}, 12, true},
      {"a wrongly typed value", R"({"volumeOffset":"2"})", "", kNoGroup, "[]", {"cannot unmarshal string into field volumeOffset"}, 12, true},
      {"type 3 and offset 0", R"({"volumeOffset":0,"volumeType":3,"alignedVolumes":true})", "",
       R"({"volumeOffset":2,"volumeType":0,"alignedVolumes":true,"dspVolumeBlocks":[]})", "[]",
       {"[WARNING] invalid volume type 3, 0 will be used", "[WARNING] invalid volume offset 0.000000, 2.000000dB will be used"}, 12, false},
      {"a block in lower case",
       R"({"VOLUMEOFFSET":2.5,"volumetype":1,"dspVolumeBlocks":[{"section":"output","channel":"chl002","block":"volume01","parameters":{"BEFOREMUTE":{"value":-20.5}}},{"section":"NOPE","channel":"X","block":"VOLUME"}]})",
       "",
       R"({"volumeOffset":2.5,"volumeType":1,"alignedVolumes":false,"dspVolumeBlocks":[{"IsGrouped":false,"section":"OUTPUT","channel":"CHL002","block":"VOLUME01","parameters":{"BEFOREMUTE":{"value":0,"min":0,"max":0}}}]})",
       R"([{"IsGrouped":false,"section":"OUTPUT","channel":"CHL002","block":"VOLUME01","parameters":{"BEFOREMUTE":{"value":0,"min":0,"max":0}}}])",
       {}, 12, false},
      {"a scheme without volume blocks", R"({"volumeOffset":3,"dspVolumeBlocks":[{"section":"OUTPUT","channel":"CHL001","block":"VOLUME01"}]})",
       R"({"structure":{"OUTPUT":{"CHL001":{"EQ01":{"parameters":{"GAIN":{"value":1}}}}}}})",
       R"({"volumeOffset":3,"volumeType":0,"alignedVolumes":false,"dspVolumeBlocks":[]})", "[]", {}, 0, false},
  };
  for (const Case& c : cases) {
    // Building the rig is the whole step under test: both files are read back with no operation in
    // between, so the start itself must have written them.
    Rig rig({.scheme = c.scheme, .settings = c.settings});
    EXPECT_EQ(rig.Settings(), c.written) << c.name;
    EXPECT_EQ(rig.Params(), c.params) << c.name;
    // Each text is a fragment to be found in some log line, so paths and system messages around it
    // may vary.
    for (const std::string& text : c.logged) EXPECT_TRUE(rig.lines.Has(text)) << c.name << ": " << text;
    EXPECT_EQ(rig.ex->AllVolumeBlocks().size(), c.blocks) << c.name;
    EXPECT_EQ(basekit::Exists(rig.folder.PathOf("keyactor.json.corrupt")), c.corrupt_kept) << c.name;
    if (c.corrupt_kept) {
      // The copy must hold the original text unchanged, although keyactor.json has by now been
      // rewritten with defaults.
      EXPECT_EQ(rig.folder.Read("keyactor.json.corrupt"), c.settings) << c.name;
    }
  }
}

TEST(KeyactorExecutor, GroupedBlockKeepsBeforeMuteFromTheFileWhileMuted) {
  // The file's BEFOREMUTE is what an unmute restores, and while the block stands at the mute level
  // both files keep holding it.
  Rig rig({.settings = R"({"volumeOffset":2,"volumeType":1,"dspVolumeBlocks":[{"section":"output","channel":"chl001","block":"volume01","parameters":{"BEFOREMUTE":{"value":-20}}}]})"});
  // The gain moves to -80 only after the start, and the stored -20 has to come through that. In
  // the start table, where the gain is not moved, a stored -20.5 is written as 0.
  rig.SetDsp("CHL001", -80);
  const std::string block =
      R"({"IsGrouped":false,"section":"OUTPUT","channel":"CHL001","block":"VOLUME01","parameters":{"BEFOREMUTE":{"value":-20,"min":0,"max":0}}})";
  EXPECT_EQ(rig.Params(), "[" + block + "]");
  // Changing a setting makes the executor save keyactor.json, so the text compared next was
  // written while the block stood at -80.
  rig.ex->SetAlignedMode(true);
  EXPECT_EQ(rig.Settings(), R"({"volumeOffset":2,"volumeType":1,"alignedVolumes":true,"dspVolumeBlocks":[)" + block + "]}");
}

TEST(KeyactorExecutor, VolumeBlocksOfTheScheme) {
  // Blocks that must be left out sit beside those that count: VOLUME-LINK and EQ share channels
  // with VOLUME, and FACTORY has a block named exactly VOLUME that still does not appear. The
  // lower-case volume2 shows that a suffix and any case are accepted.
  const std::string scheme = R"({"projectname": 7, "structure": {
    "OUTPUT": {"CHL2": {"VOLUME": {"parameters": {"GAIN": {"value": -3, "min": -80, "max": 12}}},
                         "VOLUME-LINK": {"parameters": {}}, "EQ": {"parameters": {}}},
               "CHL1": {"VOLUME": {"parameters": {"GAIN": {"value": "loud"}}}, "VOLUME-LINK": {}, "EQ": {}}},
    "input": {"ch1": {"volume2": {"parameters": {"GAIN": {"value": 4}}}}},
    "FACTORY": {"CHL1": {"VOLUME": {"parameters": {}}}},
    "INPATCH": {"CHL1": {"MUTE": {}}}}})";
  Rig rig({.scheme = scheme});
  std::vector<std::string> names;
  for (const VolumeBlock& b : rig.ex->AllVolumeBlocks()) {
    // The gain is cut to a whole number so that name and value fit in one comparable string, such
    // as OUTPUT.CHL2.VOLUME=-3.
    names.push_back(b.section + "." + b.channel + "." + b.block + "=" + std::to_string(static_cast<int>(b.Get("GAIN"))));
  }
  // Sorted, upper case; the wrongly typed gain costs only its own value, which reads 0.
  EXPECT_EQ(names, (std::vector<std::string>{"INPUT.CH1.VOLUME2=4", "OUTPUT.CHL1.VOLUME=0", "OUTPUT.CHL2.VOLUME=-3"}));
  // The bad gain is reported in the log, yet its block stays in the list.
  EXPECT_TRUE(rig.lines.Has("[ERROR] error decoding JSON file: json: cannot unmarshal string into field value of type float32"));
}

TEST(KeyactorExecutor, NotificationsOfVolumeBlocks) {
  const std::string scheme = R"({"structure": {"OUTPUT": {"CH1": {"VOLUME": {"parameters": {"GAIN": {"value": -6}}}}}}})";
  // No volumeType is given, so it is 0, and notifications must update the block all the same.
  Rig rig({.scheme = scheme, .settings = R"({"volumeOffset":2,"dspVolumeBlocks":[{"section":"OUTPUT","channel":"CH1","block":"VOLUME"}]})"});
  struct Case {
    Notice notice;
    bool ok;
    float gain;
    float before_mute;
    const char* error;
  };
  // The cases share one rig and run in order, so each expects what the one before left behind.
  // -12.5 sets both values; -80 then moves the gain alone, leaving BEFOREMUTE at -12.5 for an
  // unmute. The two refused notices and the one for the unknown CH2 keep that state, and -7.25
  // moves both again.
  const Case cases[] = {
      {{"dsp", "h.OUTPUT.CH1.VOLUME", "float", "-12.5"}, true, -12.5f, -12.5f, nullptr},
      {{"dsp", "h.output.ch1.volume.GAIN", "float", "-80"}, true, -80, -12.5f, nullptr},
      {{"dsp", "h.OUTPUT.CH1.VOLUME", "float", "loud"}, false, -80, -12.5f, R"(strconv.ParseFloat: parsing "loud": invalid syntax)"},
      {{"dsp", "OUTPUT.VOLUME", "float", "-3"}, false, -80, -12.5f, "invalid dsp notification path OUTPUT.VOLUME"},
      {{"dsp", "h.OUTPUT.CH2.VOLUME", "float", "-3"}, true, -80, -12.5f, nullptr},  // no such block
      {{"dsp", "h.OUTPUT.CH1.VOLUME", "float", "-7.25"}, true, -7.25f, -7.25f, nullptr},
  };
  for (const Case& c : cases) {
    auto applied = rig.ex->ParseDspNotificationAndUpdateBlocks(c.notice);
    EXPECT_EQ(applied.has_value(), c.ok) << c.notice.path << " " << c.notice.value;
    if (!applied && c.error != nullptr) {
      EXPECT_EQ(applied.error().Text(), c.error);
    }
    // Exact comparison works because -12.5, -80 and -7.25 have exact binary forms.
    EXPECT_EQ(rig.Gain("OUTPUT", "CH1"), c.gain) << c.notice.value;
    EXPECT_EQ(rig.Gain("OUTPUT", "CH1", "BEFOREMUTE"), c.before_mute) << c.notice.value;
  }
  // The file carries the last level as BEFOREMUTE and has no GAIN entry.
  EXPECT_EQ(rig.Params(),
            R"([{"IsGrouped":false,"section":"OUTPUT","channel":"CH1","block":"VOLUME","parameters":{"BEFOREMUTE":{"value":-7.25,"min":0,"max":0}}}])");

  // Only "dsp" notifications of volume blocks are looked at; an error is logged and changes nothing.
  const Notice others[] = {{"DSP", "h.OUTPUT.CH1.VOLUME", "", "1"}, {"dsp", "h.OUTPUT.CH1.volume", "", "1"},
                           {"dsp", "h.VOLUME", "", "1"}};
  // The filter in OnNotice is stricter than the parser called directly above: "DSP" and a
  // lower-case "volume" are passed over, though the parser took a lower-case path. The third
  // notice gets through the filter and fails on its short path.
  for (const Notice& n : others) rig.ex->OnNotice(n);
  // An applied notice would have left the gain at 1.
  EXPECT_EQ(rig.Gain("OUTPUT", "CH1"), -7.25f);
  EXPECT_TRUE(rig.lines.Has("[ERROR] error during notification parse: invalid dsp notification path h.VOLUME"));
}

TEST(KeyactorExecutor, GroupAndSettingsOperations) {
  Rig rig;
  // Refused values change nothing and write nothing.
  const float refused[] = {0, 100, -1, 150, std::numeric_limits<float>::quiet_NaN()};
  // Both ends, 0 and 100, are refused along with the values beyond them. NaN compares false with
  // every bound, so it needs a check that does not rely on a value being found too small or too
  // large.
  for (float step : refused) {
    auto set = rig.ex->SetVolumeOffsetDB(step);
    ASSERT_FALSE(set) << step;
    EXPECT_EQ(set.error().Text(), "invalid offset, must be >= 0 and <= 100");
  }
  // The nearest values on either side of the two valid types.
  for (int type : {2, -1}) {
    auto set = rig.ex->SetVolumeType(type);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Text(), "error: wrong value (0: player , 1: dsp)");
  }
  // The file still has the text of a fresh start, so none of the refused calls reached it.
  EXPECT_EQ(rig.Settings(), kNoGroup);
  EXPECT_EQ(rig.ex->GetVolumeType(), 0);

  // Just under the upper bound, and exact as a float, so it reads back equal and is written as
  // 99.5.
  ASSERT_TRUE(rig.ex->SetVolumeOffsetDB(99.5f));
  ASSERT_TRUE(rig.ex->SetVolumeType(1));
  EXPECT_EQ(rig.ex->GetVolumeOffsetDB(), 99.5f);
  // Set before the block joins: its gain at that moment is expected as BEFOREMUTE in both files.
  rig.SetDsp("CHL003", -4.5);
  ASSERT_TRUE(rig.ex->AddToVolumeGroup("output", "chl003", "Volume01"));
  ASSERT_TRUE(rig.ex->AddToVolumeGroup("OUTPUT", "CHL003", "VOLUME01"));  // again: saved again
  // The error repeats the names as the caller wrote them, in lower case, while stored blocks carry
  // upper case.
  auto missing = rig.ex->AddToVolumeGroup("output", "chl009", "volume01");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "block output.chl009.volume01 to volume control group: not found");
  EXPECT_TRUE(rig.lines.Has("[WARNING] cannot add block output.chl009.volume01 to volume control group: not found"));
  const std::string block =
      R"({"IsGrouped":false,"section":"OUTPUT","channel":"CHL003","block":"VOLUME01","parameters":{"BEFOREMUTE":{"value":-4.5,"min":0,"max":0}}})";
  EXPECT_EQ(rig.Settings(), R"({"volumeOffset":99.5,"volumeType":1,"alignedVolumes":false,"dspVolumeBlocks":[)" + block + "]}");
  EXPECT_EQ(rig.Params(), "[" + block + "]");
  // Adding the same block twice, in different case, succeeded both times but left one entry.
  ASSERT_EQ(rig.ex->GetDspVolumeGroup().size(), 1u);

  // A copy taken before the reset, to compare with the list afterwards.
  const auto all = rig.ex->AllVolumeBlocks();
  rig.ex->ResetDspVolumeGroup();
  EXPECT_TRUE(rig.ex->GetDspVolumeGroup().empty());
  EXPECT_EQ(rig.Params(), "[]");
  // The reset empties the group and leaves offset and type as they were.
  EXPECT_EQ(rig.Settings(), R"({"volumeOffset":99.5,"volumeType":1,"alignedVolumes":false,"dspVolumeBlocks":[]})");
  ASSERT_EQ(rig.ex->AllVolumeBlocks().size(), all.size());
  // The full list keeps its length and order, so blocks taken out of the group are still there to
  // be added again.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(rig.ex->AllVolumeBlocks()[i].channel, all[i].channel);
}

}  // namespace
}  // namespace keyactor
