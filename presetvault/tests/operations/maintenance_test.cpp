// Delete, backup, restore, swap, rename and the factory reset, with the faults they must not have:
// a failed swap or rename leaves the store and the files as they were, a delete removes every file
// the preset came from, the reset removes presets outside the GUID range and writes CHL keys of
// three digits, and a restore that the DSP refuses keeps its backup.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "fakes.h"

namespace presetvault::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Sets up a device with AES and FIR and one configured output channel, so a backup has something
// to restore in each of these areas.
class MaintenanceTest : public OperationsFixture {
 protected:
  MaintenanceTest() {
    WriteConf("amplifier.json", R"({"has-aes":true,"has-fir":true,"serial":"S1"})");
    WriteConf("groups.json", "[]");
    // The P1 set here is expected back later as "WriteOutputConfiguration CHL001 P1".
    WriteConf("output-configuration.json", R"({"CHL001":{"preset":"P1"}})");
    WriteConf("wifi.json", R"({"ap-name":"AP"})");
    WriteConf("ethernet.json", R"({"method":"dhcp"})");
    WriteConf("bluetooth.json", R"({"alias":"bt"})");
  }
  std::string FileText(const std::string& path) const {
    auto text = basekit::ReadFile(path);
    // A placeholder instead of a failure, so that before and after texts can be compared directly.
    // Compare with a known text where the file has to exist.
    return text ? *text : "missing";
  }
  std::string NameInFile(const std::string& path) {
    // Reads through the same parser and defaults as the store's presets, so a file that is only
    // partly written shows up as "unreadable" and not as a wrong name.
    auto preset = presetdoc::ReadPresetFromFile(path, store_.Defaults(), log_);
    return preset ? preset->Header.Name : "unreadable";
  }
};

// ---- Swap ---------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, SwapExchangesFilesAndMapEntries) {
  store_.Load(1, MakePreset("one"), "1.json", log_);
  store_.Load(2, MakePreset("two"), "2.json", log_);
  ASSERT_TRUE(operations_.Swap(1, 2));
  // Map and files are checked separately, since the swap has to change both and a mismatch would
  // only surface at the next load.
  EXPECT_EQ(store_.Get(1)->Header.Name, "two");
  EXPECT_EQ(store_.Get(2)->Header.Name, "one");
  EXPECT_EQ(NameInFile(PresetFile("1.json")), "two");
  EXPECT_EQ(NameInFile(PresetFile("2.json")), "one");
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Swap", "", Priority::kMid}));
  EXPECT_EQ(std::distance(fs::directory_iterator(PresetFile("")), fs::directory_iterator()), 2);  // no temporary left
}

TEST_F(MaintenanceTest, SwapNamesTheMissingSlotAndSwapWithItselfSucceeds) {
  store_.Load(1, MakePreset("one"), "1.json", log_);
  auto swapped = operations_.Swap(1, 7);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().Text(), "no preset exists with guid 7");
  // The message names whichever slot is empty, here the first argument and above the second.
  EXPECT_EQ(operations_.Swap(8, 1).error().Text(), "no preset exists with guid 8");
  ASSERT_TRUE(operations_.Swap(1, 1));
  EXPECT_EQ(NameInFile(PresetFile("1.json")), "one");
  // One event for three calls: the two refusals are silent, and swapping a slot with itself still
  // counts as a swap.
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Swap", "", Priority::kMid}));
}

TEST_F(MaintenanceTest, FailedSwapLeavesBothSlotsAsTheyWere) {
  // Slot 1's preset goes into slot 2 first; slot 2's preset then cannot be written (JSON cannot
  // carry NaN). Slot 2's file must not already hold slot 1's preset.
  presetdoc::DevicePreset broken = MakePreset("two");
  (*broken.AudioSettings)["MATRIX"] = {{"m", std::nan("")}};
  store_.Load(1, MakePreset("one"), "1.json", log_);
  // Put and not Load, because Load would have to write the NaN preset to disk and would fail. The
  // file is then given a text of its own that is easy to recognise.
  store_.Put(2, broken, PresetFile("2.json"));
  ASSERT_TRUE(basekit::Write(PresetFile("2.json"), "old two"));
  const std::string before1 = FileText(PresetFile("1.json"));

  ASSERT_FALSE(operations_.Swap(1, 2));
  // The error names slot 1 because that is where slot 2's preset was going.
  EXPECT_TRUE(Logged("Cannot save preset to GUID 1 : "));
  // The new text for slot 2 could be written without trouble, so finding the old text here shows
  // that no file is replaced until both presets are known to be writable.
  EXPECT_EQ(FileText(PresetFile("2.json")), "old two");
  EXPECT_EQ(FileText(PresetFile("1.json")), before1);
  EXPECT_EQ(store_.Get(1)->Header.Name, "one");
  EXPECT_EQ(store_.Get(2)->Header.Name, "two");
  EXPECT_THAT(peers_.events, IsEmpty());
  EXPECT_EQ(std::distance(fs::directory_iterator(PresetFile("")), fs::directory_iterator()), 2);  // no temporary left
}

TEST_F(MaintenanceTest, SwapWhoseSecondFileCannotBeReplacedPutsTheFirstBack) {
  // Slot 2 was loaded from a sub-folder, and a folder stands where its own file would go.
  store_.Load(1, MakePreset("one"), "1.json", log_);
  store_.Load(2, MakePreset("two"), "x/2.json", log_);
  // A file can't be renamed over a folder, which makes the final step fail although both presets
  // can be written.
  fs::create_directory(PresetFile("2.json"));
  const std::string before1 = FileText(PresetFile("1.json"));

  ASSERT_FALSE(operations_.Swap(2, 1));  // "two" into 1.json first, then "one" into 2.json fails
  EXPECT_TRUE(Logged("Cannot save preset to GUID 2 : rename "));
  // By now 1.json had been replaced by "two", so equality with the earlier text means it was put
  // back byte for byte.
  EXPECT_EQ(FileText(PresetFile("1.json")), before1);
  // The original in the sub-folder must survive too: old files may only go once the whole swap has
  // succeeded.
  EXPECT_EQ(NameInFile(PresetFile("x/2.json")), "two");
  EXPECT_EQ(store_.Get(1)->Header.Name, "one");
  EXPECT_EQ(store_.Get(2)->Header.Name, "two");
  EXPECT_THAT(peers_.events, IsEmpty());
}

// ---- Rename -------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, RenameWritesTheFileAndTellsTheNewName) {
  store_.Load(3, MakePreset("old"), "3.json", log_);
  ASSERT_TRUE(operations_.Rename(3, "new"));
  EXPECT_EQ(store_.Get(3)->Header.Name, "new");
  EXPECT_EQ(NameInFile(PresetFile("3.json")), "new");
  // The event carries the new name, not the GUID.
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Rename", "new", Priority::kMid}));
}

TEST_F(MaintenanceTest, RenameRefusals) {
  store_.Load(3, MakePreset("old"), "3.json", log_);
  store_.Load(4, MakePreset("other"), "4.json", log_);
  EXPECT_EQ(operations_.Rename(5, "x").error().Text(), "no preset exists with guid 5");
  // The name check covers all slots including 3, so renaming a preset to the name it has is
  // refused.
  EXPECT_EQ(operations_.Rename(3, "old").error().Text(), "name old already in use");  // its own name counts
  EXPECT_EQ(operations_.Rename(3, "other").error().Text(), "name other already in use");
  EXPECT_THAT(peers_.events, IsEmpty());
}

TEST_F(MaintenanceTest, FailedRenameKeepsTheOldNameInMemory) {
  presetdoc::DevicePreset broken = MakePreset("old");
  (*broken.AudioSettings)["MATRIX"] = {{"m", std::nan("")}};
  // The preset is only in memory, and its NaN makes the save during the rename fail.
  store_.Put(3, broken, PresetFile("3.json"));
  ASSERT_FALSE(operations_.Rename(3, "new"));
  EXPECT_TRUE(Logged("Cannot save preset to GUID 3 : "));
  // The new name must reach the store after the file is written. In the other order this failure
  // would leave "new" in memory.
  EXPECT_EQ(store_.Get(3)->Header.Name, "old");
  EXPECT_THAT(peers_.events, IsEmpty());
}

TEST_F(MaintenanceTest, WritingASlotRemovesTheOtherFilesThatHeldIt) {
  // A preset loaded from a sub-folder would come back over 3.json at the next start.
  store_.Load(3, MakePreset("old"), "sub/3.json", log_);
  // The renamed preset goes to 3.json, the name derived from its GUID, whatever file it was loaded
  // from.
  ASSERT_TRUE(operations_.Rename(3, "new"));
  EXPECT_FALSE(fs::exists(PresetFile("sub/3.json")));
  EXPECT_EQ(NameInFile(PresetFile("3.json")), "new");
  // The store must also forget the old path, otherwise a later delete would look for a file that
  // is gone.
  EXPECT_THAT(store_.FilesOf(3), ElementsAre(PresetFile("3.json")));
}

// ---- Delete -------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, DeleteRemovesTheFilesThePresetCameFrom) {
  // Neither "007.json" nor "sub/9.json" can be worked out from the GUID, so the delete has to use
  // the recorded file list.
  store_.Load(7, MakePreset("seven"), "007.json", log_);
  store_.Load(9, MakePreset("nine"), "sub/9.json", log_);
  ASSERT_TRUE(operations_.DeleteDevicePreset(7));
  ASSERT_TRUE(operations_.DeleteDevicePreset(9));
  EXPECT_FALSE(fs::exists(PresetFile("007.json")));
  EXPECT_FALSE(fs::exists(PresetFile("sub/9.json")));
  EXPECT_THAT(store_.Guids(), IsEmpty());
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Delete", "7", Priority::kMid}, Event{"Delete", "9", Priority::kMid}));
}

TEST_F(MaintenanceTest, DeleteChecksTheGuidAndClearsTheLastAppliedName) {
  store_.max_presets = 10;
  store_.Load(2, MakePreset("two"), "2.json", log_);
  store_.Load(12, MakePreset("twelve"), "12.json", log_);
  // Below the range, valid but empty, first beyond the range, and stored but beyond it. All four
  // get the same text.
  for (int guid : {-1, 5, 10, 12}) {
    auto deleted = operations_.DeleteDevicePreset(guid);
    ASSERT_FALSE(deleted) << guid;
    EXPECT_EQ(deleted.error().Text(), basekit::Format("GUID %d is not valid or does not exist", guid));
  }
  EXPECT_TRUE(Logged("Cannot delete device preset with GUID 12 : GUID 12 is not valid or does not exist"));
  // The name of the preset about to be deleted. Left in place, it would point to a preset that no
  // longer exists.
  store_.last_applied = "two";
  ASSERT_TRUE(operations_.Delete(2));
  EXPECT_EQ(store_.last_applied, "");
  EXPECT_THAT(peers_.events, IsEmpty());  // Delete itself sends nothing
}

// ---- Backup and restore -------------------------------------------------------------------------

TEST_F(MaintenanceTest, BackupThenRestoreAppliesItAndRemovesTheFile) {
  store_.Load(1, MakePreset("kept"), "1.json", log_);
  store_.last_applied = "kept";
  ASSERT_TRUE(operations_.Backup());
  const std::string backup = operations_.BackupPath();
  // The backup is an ordinary preset file under a fixed name, which is why the normal reader can
  // open it.
  EXPECT_EQ(NameInFile(backup), "BACKUP");
  auto stored = presetdoc::ReadPresetFromFile(backup, store_.Defaults(), log_);
  EXPECT_EQ(stored->Header.Type, "device");

  // Taking the backup has already called the peers, so the count marks where the restore's calls
  // begin.
  auto calls_before = peers_.Calls().size();
  ASSERT_TRUE(operations_.Restore());
  std::vector<std::string> calls = peers_.Calls();
  // The iterator offset is signed, hence the cast. What remains is the restore's 17 calls, in the
  // order the hardware sees them; mode, autostart and volume come from the snapshot and not from
  // preset "kept", whose volume is 30.
  calls.erase(calls.begin(), calls.begin() + static_cast<long>(calls_before));
  // The DSP's replies are checked (the verifying write); only sections the backup holds are written.
  EXPECT_THAT(calls, ElementsAre("WriteAudioSection INPATCH", "WriteAudioSection MATRIX", "WriteAudioSection INPUT",
                                 "WriteOutputConfiguration CHL001 P1", "ApplyOutputConfiguration", "SetAES true",
                                 "SetMode USB", "SetAutostart false", "SetVolume 50", "SetFIR 0 Flat", "SetFIR 1 Flat",
                                 "SetFIR 2 Flat", "SetFIR 3 Flat", "SetFIR 4 Flat", "SetFIR 5 Flat", "SetFIR 6 Flat",
                                 "SetFIR 7 Flat"));
  // Seven completed jobs match the calls above: three audio sections, output configuration, AES,
  // player and FIR. The total stays at ten.
  EXPECT_EQ(peers_.progress.back(), (Progress{10, 7, "FIR"}));
  EXPECT_FALSE(fs::exists(backup));
  // Applying the backup must not put "BACKUP" in place of the user's last applied preset, nor add
  // it to the stored presets.
  EXPECT_EQ(store_.last_applied, "kept");
  EXPECT_EQ(store_.Guids(), std::vector<int>{1});
  EXPECT_THAT(peers_.events, IsEmpty());

  // A successful restore uses up the file, so a second one has nothing to read.
  auto again = operations_.Restore();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "cannot find backup preset " + backup);
}

TEST_F(MaintenanceTest, RefusedRestoreKeepsTheBackup) {
  ASSERT_TRUE(operations_.Backup());
  // Refuses this one section; INPATCH, which is written before it, still goes through. The error
  // text names only the method.
  peers_.Fail("WriteAudioSection MATRIX");
  auto restored = operations_.Restore();
  ASSERT_FALSE(restored);
  EXPECT_TRUE(Logged("Cannot apply backup preset : WriteAudioSection failed"));
  EXPECT_TRUE(fs::exists(operations_.BackupPath()));
  // The restore stops at the refused section and does not go on to the output configuration.
  EXPECT_THAT(peers_.CallsOf("WriteOutputConfiguration"), IsEmpty());
}

TEST_F(MaintenanceTest, ARestoreWhoseHardwareWriteIsRefusedKeepsTheBackup) {
  // Every write to the hardware daemon is checked in a restore, not only the audio sections.
  const std::pair<const char*, const char*> cases[] = {
      {"WriteOutputConfiguration", "WriteOutputConfiguration failed"},
      {"ApplyOutputConfiguration", "ApplyOutputConfiguration failed"},
      {"SetAES", "SetAES failed"},
      {"SetFIR", "SetFIR failed"},
  };
  for (const auto& [method, error] : cases) {
    SCOPED_TRACE(method);
    // Each round writes a new backup, so no case depends on what the one before left behind.
    ASSERT_TRUE(operations_.Backup());
    peers_.Fail(method);
    auto restored = operations_.Restore();
    // Cleared before the next round: a WriteOutputConfiguration still failing would end the next
    // restore before it reached the step under test.
    peers_.Succeed(method);
    ASSERT_FALSE(restored);
    // The caller gets the peer's own error, without the prefix used in the log.
    EXPECT_EQ(restored.error().Text(), error);
    EXPECT_TRUE(fs::exists(operations_.BackupPath()));
  }
}

TEST_F(MaintenanceTest, UnreadableBackupStays) {
  // An unfinished JSON object. The file is kept, since removing it would lose whatever could still
  // be recovered from it.
  ASSERT_TRUE(basekit::Write(operations_.BackupPath(), "{"));
  ASSERT_FALSE(operations_.Restore());
  EXPECT_TRUE(Logged("Cannot parse backup preset " + operations_.BackupPath()));
  EXPECT_TRUE(fs::exists(operations_.BackupPath()));
}

TEST_F(MaintenanceTest, FailedBackupSnapshot) {
  // The snapshot starts from the DSP's scheme; without it no backup file may be left, not even an
  // empty one.
  peers_.Fail("GetDSPScheme");
  ASSERT_FALSE(operations_.Backup());
  EXPECT_TRUE(Logged("Cannot create device preset (from snapshot) : GetDSPScheme failed"));
  EXPECT_FALSE(fs::exists(operations_.BackupPath()));
}

// ---- Factory reset ------------------------------------------------------------------------------

TEST_F(MaintenanceTest, FactoryResetRemovesEveryPresetAndTheUserFactoryPresets) {
  store_.max_presets = 1000;
  store_.Load(5, MakePreset("five"), "5.json", log_);
  store_.Load(9, MakePreset("nine"), "sub/9.json", log_);
  // 1500 and -2 can't be reached by counting from 0 to 999, so the reset has to go by the stored
  // GUIDs.
  store_.Load(1500, MakePreset("stray"), "1500.json", log_);  // outside the GUID range
  store_.Load(-2, MakePreset("minus"), "-2.json", log_);
  ASSERT_TRUE(operations_.FactoryReset());
  EXPECT_THAT(store_.Guids(), IsEmpty());
  for (const char* file : {"5.json", "sub/9.json", "1500.json", "-2.json"}) EXPECT_FALSE(fs::exists(PresetFile(file)));
  // Of the factory presets 10, 20, 1000 and 1500, the first two must stay.
  EXPECT_THAT(peers_.CallsOf("DeleteFactoryPreset"), ElementsAre("DeleteFactoryPreset 1000", "DeleteFactoryPreset 1500"));
  // A single "Reset" stands for the whole operation: no "Delete" is sent for the four presets.
  EXPECT_THAT(peers_.events, ElementsAre(Event{"Reset", "", Priority::kHigh}));
}

TEST_F(MaintenanceTest, FactoryResetWritesThreeDigitChannelKeys) {
  // Twelve channels reach two digits, which shows the zero padding: 1 becomes CHL001 and 12
  // becomes CHL012.
  peers_.channels = 12;
  // SetPBTL counts channels from 0, so index 2 is the channel 3 named in the log line. The refusal
  // is logged and the reset goes on to the other channels.
  peers_.Fail("SetPBTL 2 0");
  ASSERT_TRUE(operations_.FactoryReset());
  EXPECT_TRUE(Logged("Cannot set channel 3 state in SINGLE mode : SetPBTL failed"));
  std::vector<std::string> expected;
  for (int j = 1; j <= 12; ++j) expected.push_back(basekit::Format("WriteOutputConfiguration CHL%03d NONE", j));
  EXPECT_EQ(peers_.CallsOf("WriteOutputConfiguration"), expected);
  EXPECT_EQ(peers_.CallsOf("SetPBTL").size(), 12u);
  // One apply for all twelve writes, not one per channel.
  EXPECT_EQ(peers_.CallsOf("ApplyOutputConfiguration").size(), 1u);
}

TEST_F(MaintenanceTest, FactoryResetStopsAtAFailedStep) {
  struct Case {
    std::string fail;
    std::string line;
  };
  // Unlike a refused SetPBTL, each of these failures must end the reset with an error.
  const Case cases[] = {
      {"GetNumberOfChannels", "Cannot get device number of channels : GetNumberOfChannels failed"},
      {"WriteOutputConfiguration", "Cannot write output configuration with NONE on channel CHL001 : "},
      {"ApplyOutputConfiguration", "Cannot apply output configuration : ApplyOutputConfiguration failed"},
      {"ListFactoryPresetGuids", "Cannot list factory presets header/metadata : ListFactoryPresetGuids failed"},
  };
  for (const Case& c : cases) {
    // New peers for each case, so that failures and events don't carry over. They are declared
    // before the operations that use them and so outlive them.
    RecordingPeers peers;
    peers.Fail(c.fail);
    Peers set = peers.peers();
    Operations operations(set, store_, log_);
    ASSERT_FALSE(operations.FactoryReset()) << c.fail;
    EXPECT_TRUE(Logged(c.line)) << c.fail;
    // No "Reset" is announced when the reset did not finish.
    EXPECT_THAT(peers.events, IsEmpty()) << c.fail;
  }
}

// Calls that overlap, as the gRPC server's tasks run them: the store (which has no lock of its own
// here) is only ever touched under the operations' lock, so the thread sanitizer sees no race and
// every slot ends holding one whole preset.
TEST_F(MaintenanceTest, OverlappingCallsKeepTheStoreWhole) {
  for (int guid = 0; guid < 4; ++guid)
    store_.Load(guid, MakePreset("p" + std::to_string(guid)), basekit::Format("%d.json", guid), log_);
  // Four tasks of 20 rounds each: one swaps, one renames, one applies and one only reads. Results
  // are ignored because the state at the end is what counts.
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) {
        switch (t) {
          case 0: (void)operations_.Swap(0, 1); break;
          // A new name each round, because a name already in use would be refused and nothing
          // would be written.
          case 1: (void)operations_.Rename(2, basekit::Format("r%d", i)); break;
          // Goes through all four slots, so it also reads those being swapped or renamed at that
          // moment.
          case 2: (void)operations_.ApplyAllDevicePreset(i % 4); break;
          default: (void)operations_.GetDevicePresetHeaderList(); (void)operations_.GetEmptyGUID(); break;
        }
      }
    });
  }
  // Must come before the checks below, which read the store without the operations' lock.
  tasks.clear();  // joins
  // Swaps and renames move or change presets but must not add or lose a slot.
  EXPECT_EQ(store_.Guids(), (std::vector<int>{0, 1, 2, 3}));
  // Which name ends up where is left open; the file and the map only have to agree for each slot.
  for (int guid = 0; guid < 4; ++guid)
    EXPECT_EQ(NameInFile(PresetFile(basekit::Format("%d.json", guid))), store_.Get(guid)->Header.Name) << guid;
}


}  // namespace
}  // namespace presetvault::testing
