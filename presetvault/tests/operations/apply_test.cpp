// The apply: its plan from the preset's type, and the calls and progress it makes over recording peers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "operations/apply_plan.h"

namespace presetvault::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- The plan -----------------------------------------------------------------------------------

TEST(ApplyPlanTest, KindAndJobsFollowTheType) {
  struct Case {
    std::string type;
    PresetKind kind;
    int jobs;  // for 3 audio names and 2 system values
  };
  // The type is compared without regard to case but not trimmed: " full" is another type, while an
  // empty one counts as full. A full preset has a job for every request, 3 + 2 = 5, even for
  // FACTORY and kNone. A matrix preset has 2 although MATRIX is the only requested section it can
  // write, so jobs is not the number of sections written.
  const Case cases[] = {
      {"", PresetKind::kFull, 5},         {"device", PresetKind::kFull, 5}, {"FULL", PresetKind::kFull, 5},
      {"Device", PresetKind::kFull, 5},   {"matrix", PresetKind::kMatrix, 2}, {"MaTrIx", PresetKind::kMatrix, 2},
      {"foo", PresetKind::kOther, 0},     {" full", PresetKind::kOther, 0},
  };
  for (const Case& c : cases) {
    const ApplyPlan plan = PlanApply(MakePreset("p", c.type), {"INPUT", "MATRIX", "FACTORY"}, {kWifi, kNone});
    EXPECT_EQ(plan.kind, c.kind) << c.type;
    EXPECT_EQ(plan.jobs, c.jobs) << c.type;
  }
}

TEST(ApplyPlanTest, StepsOfEachRequestedSection) {
  struct Case {
    std::string type;
    std::string name;
    // The two ways of not writing differ: a skipped section is logged as not existing in the DSP,
    // a passed over one leaves no trace in the log.
    AudioStep step;
    // The preset's own spelling of the section name, needed to find it in the preset: a request
    // for "matrix" gives "MATRIX". It is empty when nothing is written.
    std::string key;
  };
  const Case cases[] = {
      {"", "INPUT", AudioStep::kWritten, "INPUT"},
      {"", "matrix", AudioStep::kWritten, "MATRIX"},      // present without regard to case
      {"", "factory", AudioStep::kPassedOver, ""},        // never applied
      {"", "DCBLOCK", AudioStep::kPassedOver, ""},
      {"", "OUTPATCH", AudioStep::kSkipped, ""},          // not in the preset
      {"matrix", "MATRIX", AudioStep::kWritten, "MATRIX"},
      {"matrix", "INPATCH", AudioStep::kWritten, "INPATCH"},
      {"matrix", "INPUT", AudioStep::kSkipped, ""},       // not allowed for a matrix preset
      {"foo", "MATRIX", AudioStep::kSkipped, ""},
  };
  for (const Case& c : cases) {
    const ApplyPlan plan = PlanApply(MakePreset("p", c.type), {c.name}, {});
    ASSERT_EQ(plan.audio.size(), 1u);
    EXPECT_EQ(plan.audio[0].step, c.step) << c.type << " " << c.name;
    EXPECT_EQ(plan.audio[0].key, c.key) << c.type << " " << c.name;
  }
}

TEST(ApplyPlanTest, GroupsAreMarkedByWhatWasAskedEvenWhenThePresetLacksIt) {
  presetdoc::DevicePreset preset = MakePreset("p");
  preset.AudioSettings->erase("INPUT");
  // The request in lower case still sets the mark, and the mark does not depend on the section
  // being in the preset, while the step does.
  ApplyPlan plan = PlanApply(preset, {"input"}, {});
  EXPECT_TRUE(plan.input_groups);
  EXPECT_FALSE(plan.output_groups);
  EXPECT_EQ(plan.audio[0].step, AudioStep::kSkipped);

  // Everything that could set a mark is requested, so it is the matrix type alone that keeps all
  // three off.
  plan = PlanApply(MakePreset("p", "matrix"), {"INPUT", "OUTPUT"}, {kOutputConfiguration});
  EXPECT_FALSE(plan.input_groups);
  EXPECT_FALSE(plan.output_groups);
  EXPECT_FALSE(plan.output_configuration);
}

TEST(ApplyPlanTest, SystemSectionNamesBothWays) {
  EXPECT_EQ(SystemSectionName(kOutputConfiguration), "OUTPUTCONFIGURATION");
  EXPECT_EQ(SystemSectionName(kLabels), "LABELS");
  EXPECT_EQ(SystemSectionName(0), "NONE");
  EXPECT_EQ(SystemSectionName(12), "12");
  // The values 0 to 8 have names that read back to the same value. 12 above has none and is shown
  // as digits.
  for (int v = 0; v <= 8; ++v) EXPECT_EQ(SystemSectionValue(SystemSectionName(v)), v);
  // Case matters for system section names, unlike for audio sections.
  EXPECT_EQ(SystemSectionValue("wifi"), std::nullopt);
}

// ---- The apply ----------------------------------------------------------------------------------

class ApplyTest : public OperationsFixture {
 protected:
  // Both options are on by default, and the audio sections then go through
  // WriteAudioSectionWithoutErrorsChecks. With the second one off, the applier uses
  // WriteAudioSection and stops at a refusal.
  basekit::Result<void> Apply(const presetdoc::DevicePreset& preset, std::vector<std::string> audio,
                              std::vector<int> system, ApplyOptions options = {true, true}) {
    return operations_.applier().Apply(preset, audio, system, options);
  }
  void HasCapabilities(bool aes, bool fir) {
    // %v prints the flags as bare true and false, so the text is valid JSON with real booleans.
    WriteConf("amplifier.json", basekit::Format(R"({"has-aes":%v,"has-fir":%v,"serial":"S1"})", aes, fir));
  }
};

TEST_F(ApplyTest, MatrixPresetWritesOnlyRoutingWithTwoJobs) {
  // A known name is set first, so that the check at the end can tell "left alone" from "never
  // set".
  store_.last_applied = "before";
  ASSERT_TRUE(Apply(MakePreset("m", "matrix"), {"MATRIX", "INPATCH", "INPUT"}, {kWifi, kOutputConfiguration}));
  // ElementsAre compares the whole list in order, so it also proves that INPUT and the two system
  // sections caused no call to a peer.
  EXPECT_THAT(peers_.Calls(), ElementsAre("WriteAudioSectionWithoutErrorsChecks MATRIX",
                                          "WriteAudioSectionWithoutErrorsChecks INPATCH"));
  EXPECT_THAT(peers_.progress, ElementsAre(Progress{2, 1, "MATRIX"}, Progress{2, 2, "INPATCH"}));
  EXPECT_TRUE(Logged("Section INPUT does not exist in DSP, skipping ..."));
  EXPECT_EQ(store_.last_applied, "before");
}

TEST_F(ApplyTest, PresetOfAnotherTypeWritesNothingAndSucceeds) {
  ASSERT_TRUE(Apply(MakePreset("f", "foo"), {"MATRIX", "INPUT"}, {kWifi, kPlayer}));
  EXPECT_THAT(peers_.Calls(), IsEmpty());
  EXPECT_THAT(peers_.progress, IsEmpty());
  EXPECT_TRUE(Logged("Section MATRIX does not exist in DSP, skipping ..."));
  // The apply reports success, but as nothing was applied the settings file is not rewritten with
  // this preset's name.
  EXPECT_EQ(store_.settings_writes, 0);
}

TEST_F(ApplyTest, FullPresetCountsEveryRequestAndPassesOverNeverAppliedSections) {
  HasCapabilities(true, true);
  // Two audio names and two system values make 4 jobs. NONE advances the progress although it
  // calls no peer, so the count ends at 3 of 4.
  ASSERT_TRUE(Apply(MakePreset("full"), {"FACTORY", "MATRIX"}, {kNone, kAes}));
  // FACTORY has no progress: completed ends below jobs.
  EXPECT_THAT(peers_.progress, ElementsAre(Progress{4, 1, "MATRIX"}, Progress{4, 2, "NONE"}, Progress{4, 3, "AES"}));
  EXPECT_FALSE(Logged("FACTORY"));
  EXPECT_TRUE(Logged("Section NONE"));
  EXPECT_THAT(peers_.Calls(), ElementsAre("WriteAudioSectionWithoutErrorsChecks MATRIX", "SetAES false"));
  EXPECT_EQ(store_.last_applied, "full");
}

TEST_F(ApplyTest, SectionTextIsTheDocumentForm) {
  ASSERT_TRUE(Apply(MakePreset("t"), {"INPUT"}, {}));
  // The peer gets indented text with four spaces per level, and the whole number is written as -3
  // without a decimal part.
  EXPECT_EQ(peers_.audio_written["INPUT"],
            "{\n    \"CHL001\": {\n        \"VOLUME01\": {\n            \"GAIN\": -3\n        }\n    }\n}");
}

TEST_F(ApplyTest, GroupsFollowTheMarksAndEmptyGroupsAreWrittenToo) {
  presetdoc::DevicePreset preset = MakePreset("g");
  preset.AudioSettings->erase("INPUT");
  // Type 0 marks an input group and type 1 an output group.
  confsections::SingleGroup in{.Type = 0, .Channels = {1, 0, 0, 0, 0, 0, 0, 0}};
  confsections::SingleGroup out{.Type = 1, .Channels = {0, 1, 0, 0, 0, 0, 0, 0}};
  // This group has type 1 but no channel set. It is written below although only INPUT was asked
  // for, so a group without channels is written whatever its type; "out" at index 1 is left out.
  confsections::SingleGroup empty{.Type = 1, .Channels = {0, 0, 0, 0, 0, 0, 0, 0}};
  preset.Groups = confsections::GroupsSection{in, out, empty};
  ASSERT_TRUE(Apply(preset, {"INPUT"}, {}));  // INPUT absent from the preset: groups still written
  EXPECT_THAT(peers_.Calls(), ElementsAre("WriteGroup 0", "WriteGroup 2"));
  EXPECT_TRUE(Logged("Writing in-xxx groups"));

  peers_.Fail("WriteGroup");
  ASSERT_TRUE(Apply(preset, {"OUTPUT", "INPUT"}, {}));  // group failures never stop the apply
  EXPECT_TRUE(Logged("Cannot write group 1 : WriteGroup failed"));
}

TEST_F(ApplyTest, OutputConfigurationSkipsDisabledChannelsAndIsStillApplied) {
  presetdoc::DevicePreset preset = MakePreset("o");
  preset.OutputConfiguration = confsections::OutputConfigurationSection{
      {"CHL001", {.Preset = "A", .Disabled = true}}, {"CHL002", {.Preset = "B", .Disabled = true}}};
  // No channel is written because both are disabled, yet the final apply call is still made and
  // the section counts as done.
  ASSERT_TRUE(Apply(preset, {}, {kOutputConfiguration}));
  EXPECT_THAT(peers_.Calls(), ElementsAre("ApplyOutputConfiguration"));
  EXPECT_THAT(peers_.progress, ElementsAre(Progress{1, 1, "OUTPUTCONFIGURATION"}));

  (*preset.OutputConfiguration)["CHL002"].Disabled = false;
  peers_.Fail("WriteOutputConfiguration");
  // CHL002 is enabled now and its write fails. That error is returned, and the player section
  // after it is not reached.
  auto applied = Apply(preset, {}, {kOutputConfiguration, kPlayer});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Text(), "WriteOutputConfiguration failed");
  EXPECT_TRUE(Logged("Cannot write output configuration for channel CHL002 : WriteOutputConfiguration failed"));
  EXPECT_THAT(peers_.CallsOf("SetMode"), IsEmpty());
}

TEST_F(ApplyTest, WifiFailureStopsTheSystemSections) {
  peers_.Fail("SetTechnology");
  auto applied = Apply(MakePreset("w"), {}, {kWifi, kBluetooth});
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Logged("Cannot apply system config from WIFI section : SetTechnology failed"));
  EXPECT_THAT(peers_.CallsOf("SetAlias"), IsEmpty());
  // A failed apply must not record its preset as the last applied one.
  EXPECT_EQ(store_.settings_writes, 0);

  // In the other order the Bluetooth setters run first, each failure only a warning.
  peers_.Fail("SetAlias");
  // The failure of SetTechnology set above is still active, so the apply fails again, but only
  // after both Bluetooth setters have been tried.
  ASSERT_FALSE(Apply(MakePreset("w"), {}, {kBluetooth, kWifi}));
  EXPECT_THAT(peers_.CallsOf("SetPassword"), ElementsAre("SetPassword"));
  EXPECT_TRUE(Logged("Cannot apply bluetooth alias : SetAlias failed"));
}

TEST_F(ApplyTest, OtherSystemFailuresAreIgnored) {
  HasCapabilities(false, true);
  peers_.Fail("EnableEthernetDHCP");
  peers_.Fail("SetMode");
  peers_.Fail("WriteLabel");
  presetdoc::DevicePreset preset = MakePreset("s");
  preset.Ethernet.Method = "DHCP";
  // The middle filter has no name and is passed over, but the others keep their position as slot:
  // "c" goes to slot 2, not 1.
  preset.FIR = {{.TapsNumber = 1, .Taps = {1}, .Name = "a"}, {.Name = ""}, {.TapsNumber = 1, .Taps = {1}, .Name = "c"}};
  // The same holds for labels: the entry that is not writable is left out, and "Line" keeps
  // channel 2.
  preset.Labels = {{"main", {.In = {{.Writable = true, .Labels = {"Mic"}}, {.Writable = false, .Labels = {"x"}},
                                    {.Writable = true, .Labels = {"Line"}}}}}};
  ASSERT_TRUE(Apply(preset, {}, {kEthernet, kPlayer, kFir, kAes, kLabels}));
  EXPECT_THAT(peers_.CallsOf("SetMode"), ElementsAre("SetMode USB"));
  EXPECT_THAT(peers_.CallsOf("SetAutostart"), IsEmpty());  // the player stops at the mode
  EXPECT_THAT(peers_.CallsOf("SetFIR"), ElementsAre("SetFIR 0 a", "SetFIR 2 c"));
  EXPECT_THAT(peers_.CallsOf("SetAES"), IsEmpty());
  EXPECT_TRUE(Logged("Requested AES, but model does not support it, skipping ..."));
  EXPECT_THAT(peers_.CallsOf("WriteLabel"), ElementsAre("WriteLabel main in 0 Mic", "WriteLabel main in 2 Line"));
  EXPECT_TRUE(Logged("Cannot apply label main-in-0"));
  EXPECT_FALSE(Logged("Cannot apply label main-in-2"));  // only the first failure is logged
  // Each of the five sections reports progress, including those that failed and the AES section
  // the model does not support.
  EXPECT_EQ(peers_.progress.size(), 5u);
}

TEST_F(ApplyTest, VerifyingWriteStopsAtARefusedSection) {
  // With the section in the text only that one write fails, so INPUT goes through first.
  peers_.Fail("WriteAudioSection MATRIX");
  auto applied = Apply(MakePreset("v"), {"INPUT", "MATRIX", "INPATCH"}, {kPlayer}, {true, false});
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Logged("Cannot apply audio section MATRIX : WriteAudioSection failed"));
  // The list ends at the refused section: INPATCH is not tried and the player is not touched.
  // INPUT stays written, as nothing is taken back.
  EXPECT_THAT(peers_.Calls(), ElementsAre("WriteAudioSection INPUT", "WriteAudioSection MATRIX"));
  EXPECT_EQ(store_.settings_writes, 0);
}

TEST_F(ApplyTest, SectionThatJsonCannotCarryStopsTheApply) {
  // JSON has no form for NaN, so the MATRIX section set below cannot be turned into text.
  presetdoc::DevicePreset preset = MakePreset("nan");
  (*preset.AudioSettings)["MATRIX"] = {{"m", std::nan("")}};
  auto applied = Apply(preset, {"INPUT", "MATRIX"}, {});
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Logged("Cannot marshal section MATRIX"));
  // Sections are converted one at a time just before they are written, so INPUT has already
  // reached the device when MATRIX fails.
  EXPECT_THAT(peers_.Calls(), ElementsAre("WriteAudioSectionWithoutErrorsChecks INPUT"));
}

TEST_F(ApplyTest, PBTLStatesAreSetPerChannelAndTheLastFailureReturned) {
  peers_.Fail("SetPBTL 1 2");
  // The position in the list is the channel, counted from 0. Channel 1 fails, channel 2 is still
  // set, and the log line counts from 1 and so names channel 2 for the failed one.
  auto applied = operations_.applier().ApplyPBTL({0, 2, 1});
  ASSERT_FALSE(applied);
  EXPECT_THAT(peers_.Calls(), ElementsAre("SetPBTL 0 0", "SetPBTL 1 2", "SetPBTL 2 1"));
  EXPECT_TRUE(Logged("Cannot set channel 2 state to 2 : SetPBTL failed"));
}

}  // namespace
}  // namespace presetvault::testing
