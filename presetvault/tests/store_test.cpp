// The preset store over a temporary folder: loading the folder, the GUID rules, the name rule,
// storing and removing presets with their files, the settings, and calls from several tasks at once.

#include "store/preset_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "basekit/files.h"
#include "confsections/section_file.h"
#include "presetdoc/defaults.h"
#include "presetdoc/reading.h"
#include "progtest/too_deep.h"
#include "support.h"

namespace presetvault {
namespace {

using testing::CapturingLog;
using testing::PresetText;
using testing::TempFolder;

// Tests the store against real files: a test puts documents into the presets folder, opens a store
// with OpenStore, calls it and compares its map, the files on disk and the captured log. OpenStore
// can be called again on the same folder, which stands for a restart and shows whether a change
// reached the disk. The members depend on one another in the order declared: sections_ needs
// folder_, and defaults_ needs sections_ and capture_.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : sections_(folder_.PathOf("conf")), defaults_(sections_, "fallback", capture_.log()) {
    // The store is opened over this folder even in tests that put no preset in it.
    std::filesystem::create_directories(folder_.PathOf("presets"));
  }

  // A store over the presets folder with the settings file's text.
  std::unique_ptr<PresetStore> OpenStore(const std::string& settings = "{}") {
    // Each call rewrites the settings file, so a reopened store sees the text passed now, not what
    // an earlier store saved there.
    const std::string path = folder_.Put("conf/device-presets.json", settings);
    auto loaded = confsections::DevicePresetSettings::Load(path);
    EXPECT_TRUE(loaded) << loaded.error().Text();
    auto store = std::make_unique<PresetStore>(folder_.PathOf("presets"), std::move(*loaded), capture_.log());
    store->Load(defaults_);
    return store;
  }

  // Goes through the document reader, so the optional sections are filled from the defaults just
  // as for a preset loaded from disk.
  presetdoc::DevicePreset Preset(const std::string& name) {
    auto preset = presetdoc::ReadPresetFromJSON(PresetText(name), defaults_, capture_.log());
    EXPECT_TRUE(preset) << preset.error().Text();
    return *preset;
  }

  TempFolder folder_;
  CapturingLog capture_;
  confsections::SectionFolder sections_;
  presetdoc::PresetDefaults defaults_;
};

TEST_F(StoreTest, LoadsOnlyReadableIntegerNamedDocuments) {
  folder_.Put("presets/3.json", PresetText("three"));
  folder_.Put("presets/notes.txt", "not a preset");
  folder_.Put("presets/abc.json", PresetText("letters"));
  folder_.Put("presets/5.json", "{broken");
  auto store = OpenStore();

  EXPECT_EQ(store->Guids(), std::vector<int>{3});
  EXPECT_EQ(store->Find(3)->Header.Name, "three");
  EXPECT_EQ(capture_.Count("Preset " + folder_.PathOf("presets/abc.json") + " has invalid filename : "), 1);
  EXPECT_EQ(capture_.Count("Cannot parse preset " + folder_.PathOf("presets/5.json") + " : "), 1);
  // The count is 2, for abc.json and 5.json. notes.txt is not a .json file, so it is neither
  // counted nor mentioned.
  EXPECT_EQ(capture_.Count("[WARNING] 2 invalid files were found in " + folder_.PathOf("presets") +
                           ", they will be ignored"),
            1);
  EXPECT_EQ(capture_.Count("notes.txt"), 0);
  EXPECT_TRUE(folder_.Has("presets/5.json")) << "a broken file stays on disk";
}

TEST_F(StoreTest, WhatCannotBeReadIsPassedOverAndThePresetsBesideItAreLoaded) {
  folder_.Put("presets/1.json", PresetText("one"));
  // Puts an entry below presets/sub that the walk cannot examine; the error is logged once and the
  // walk's other results are kept.
  const progtest::TooDeepFolder deep(folder_.PathOf("presets/sub"), "2.json");
  folder_.Put("presets/3.json", PresetText("three"));
  auto store = OpenStore();

  EXPECT_EQ(store->Guids(), (std::vector<int>{1, 3}));
  EXPECT_EQ(capture_.Count("Cannot read presets folder " + folder_.PathOf("presets") + " : lstat "), 1);
}

TEST_F(StoreTest, FileNamesAreReadAsDecimalIntegers) {
  folder_.Put("presets/007.json", PresetText("seven"));
  folder_.Put("presets/-2.json", PresetText("minus two"));
  folder_.Put("presets/1500.json", PresetText("beyond the slots"));
  folder_.Put("presets/sub/9.json", PresetText("below"));
  auto store = OpenStore(R"({"MaxPresets": 10})");

  // 007 reads as 7, the minus sign is accepted and subfolders are searched. The GUIDs come back in
  // ascending order.
  EXPECT_EQ(store->Guids(), (std::vector<int>{-2, 7, 9, 1500}));
  EXPECT_EQ(store->FilesOf(7), std::vector<std::string>{folder_.PathOf("presets/007.json")});
  EXPECT_EQ(store->FilesOf(9), std::vector<std::string>{folder_.PathOf("presets/sub/9.json")});
  // Loaded, but outside the valid range.
  EXPECT_TRUE(store->GUIDExists(-2));
  // Validity depends on the range alone: with MaxPresets 10 it is 0 to 9, so -2, 10 and 1500 fall
  // outside whether or not a preset is loaded there.
  EXPECT_FALSE(store->IsGUIDValid(-2));
  EXPECT_FALSE(store->IsGUIDValid(1500));
  EXPECT_FALSE(store->IsGUIDValid(10));
  EXPECT_TRUE(store->IsGUIDValid(9));
}

TEST_F(StoreTest, TheLowestFreeGUIDUntilEverySlotIsTaken) {
  for (int guid : {0, 1, 3}) folder_.Put("presets/" + std::to_string(guid) + ".json", PresetText("p" + std::to_string(guid)));
  auto store = OpenStore(R"({"MaxPresets": 4})");
  // Slots 0, 1 and 3 are taken, so the gap at 2 comes before any higher number.
  EXPECT_EQ(store->GetNewGUID(), 2);

  // Fills the last of the four slots, so the next request has to fail instead of returning 4.
  ASSERT_TRUE(store->Save(2, Preset("p2")));
  auto full = store->GetNewGUID();
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().Text(), "maximum number of device presets reached (4)");
  EXPECT_EQ(capture_.Count("[WARNING] Maximum number of device presets reached (4)"), 1);
}

TEST_F(StoreTest, DefaultSettingsWhenTheFileHasNone) {
  auto store = OpenStore("{}");
  EXPECT_EQ(store->MaxPresets(), 1000);
  EXPECT_EQ(store->PresetVersion(), 2);
  EXPECT_EQ(store->LastAppliedPreset(), "");
}

TEST_F(StoreTest, ANameInUseIsRefusedAndNothingIsWritten) {
  folder_.Put("presets/4.json", PresetText("Live"));
  auto store = OpenStore();
  const std::string refused = "cannot save preset with name Live because another preset exists with the same name";

  struct Case {
    int guid;
    std::string name;
    bool ok;
  };
  // The order matters: slot 5 is first refused "Live" and then takes "live", and the checks after
  // the loop rely on both.
  const Case cases[] = {
      {5, "Live", false},  // another slot holds the name
      {4, "Live", false},  // the slot about to be written counts like any other
      {5, "live", true},   // case counts
  };
  for (const Case& c : cases) {
    auto saved = store->Save(c.guid, Preset(c.name));
    EXPECT_EQ(saved.has_value(), c.ok) << c.guid << " " << c.name;
    if (!c.ok) {
      EXPECT_EQ(saved.error().Text(), refused);
    }
  }
  EXPECT_EQ(store->Find(4)->Header.Name, "Live");
  EXPECT_EQ(store->Find(5)->Header.Name, "live");
}

TEST_F(StoreTest, SavedPresetsReadBackAndLeaveNoOtherFileOfTheirSlot) {
  folder_.Put("presets/007.json", PresetText("old seven"));
  auto store = OpenStore();
  // Saves under the plain decimal name 7.json, so the file loaded as 007.json has to go.
  ASSERT_TRUE(store->Save(7, Preset("new seven")));

  EXPECT_FALSE(folder_.Has("presets/007.json")) << "the old file would bring the old preset back";
  EXPECT_EQ(store->FilesOf(7), std::vector<std::string>{folder_.PathOf("presets/7.json")});
  auto reread = presetdoc::ReadPresetFromFile(folder_.PathOf("presets/7.json"), defaults_, capture_.log());
  ASSERT_TRUE(reread) << reread.error().Text();
  // Compares the file as read back with the copy in memory, so a field lost in writing would show.
  EXPECT_EQ(*reread, *store->Find(7));
  // Masks out the read bit for other users, which must not be set.
  EXPECT_EQ(std::filesystem::status(folder_.PathOf("presets/7.json")).permissions() &
                std::filesystem::perms::others_read,
            std::filesystem::perms::none)
      << "presets hold pass phrases";

  // A second start reads exactly what the first one holds.
  auto again = OpenStore();
  EXPECT_EQ(again->List(), store->List());
}

TEST_F(StoreTest, RemoveTakesEveryFileOfThePreset) {
  folder_.Put("presets/007.json", PresetText("seven"));
  folder_.Put("presets/sub/7.json", PresetText("seven below"));
  auto store = OpenStore();
  // Two files give the same GUID, 7, and the store remembers both paths.
  ASSERT_EQ(store->FilesOf(7).size(), 2u);
  ASSERT_TRUE(store->Remove(7));
  EXPECT_FALSE(store->GUIDExists(7));
  EXPECT_FALSE(folder_.Has("presets/007.json"));
  EXPECT_FALSE(folder_.Has("presets/sub/7.json"));
  // A fresh load finds nothing; one file left behind would bring the preset back at the next
  // start.
  EXPECT_TRUE(OpenStore()->Guids().empty());
}

TEST_F(StoreTest, TheLastAppliedNameIsWrittenInTheSettingsForm) {
  auto store = OpenStore(R"({"MaxPresets": 20, "Other": {"Key": 1}})");
  ASSERT_TRUE(store->SetLastAppliedPreset("Concert"));
  EXPECT_EQ(store->LastAppliedPreset(), "Concert");
  // Keys are written in lower case and sorted, at every level. The unknown "Other" entry is kept,
  // and presetversion appears with its default 2 although the file did not set it.
  EXPECT_EQ(folder_.Read("conf/device-presets.json"),
            "{\n  \"lastappliedpreset\": \"Concert\",\n  \"maxpresets\": 20,\n  \"other\": {\n    \"key\": 1\n  },\n"
            "  \"presetversion\": 2\n}");
}

// Handlers run at the same time: saving, listing and reading from several tasks must neither lose
// a preset nor tear the map (run under the thread sanitizer too).
TEST_F(StoreTest, ConcurrentCallsLoseNothing) {
  auto store = OpenStore();
  constexpr int kTasks = 4;
  constexpr int kEach = 10;
  std::vector<std::jthread> tasks;
  for (int task = 0; task < kTasks; ++task) {
    // task is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them.
    tasks.emplace_back([&, task] {
      for (int i = 0; i < kEach; ++i) {
        // Gives each task its own block of ten: task 2 at i = 3 writes 23. No GUID or name is used
        // twice, so the name rule cannot refuse a save.
        const int guid = task * kEach + i;
        EXPECT_TRUE(store->Save(guid, Preset("p" + std::to_string(guid))));
        (void)store->List();
        (void)store->GetNewGUID();
        // A task must see its own save at once, whatever the others are doing.
        EXPECT_TRUE(store->Find(guid).has_value());
      }
    });
  }
  // Destroying a jthread joins it, so all saves are finished before the sizes are read.
  tasks.clear();
  EXPECT_EQ(store->Size(), static_cast<std::size_t>(kTasks * kEach));
  // Counts again from disk: all 40 presets must have reached their files, not just the map.
  EXPECT_EQ(OpenStore()->Size(), static_cast<std::size_t>(kTasks * kEach));
}

}  // namespace
}  // namespace presetvault
