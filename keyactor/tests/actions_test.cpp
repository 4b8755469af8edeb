// The actions of the remote's keys against the player's stand-in, simhal and a fake Bluetooth
// manager; the volume loops on a manual clock.

#include <gtest/gtest.h>

#include "internal_proto_btwarden.pb.h"
#include "service.pb.h"
#include "tests/fixture.h"
#include "tuneplay.pb.h"

namespace keyactor {
namespace {

using namespace std::chrono_literals;
using testing::Rig;
using testing::WaitUntil;

constexpr const char* kSetVolume = "/tuneplayproto.TuneplayService/SetVolume";

// Keeps the order and the repeats of the calls, so a test can tell one step at the limit from
// three.
std::vector<int> SentVolumes(Rig& rig) {
  std::vector<int> out;
  for (const auto& v : rig.player.fake().Requests<tuneplayproto::Volume>(kSetVolume)) out.push_back(v.value());
  return out;
}

// Holds a volume key for `periods` periods of the loop, then releases it.
void Hold(Rig& rig, bool up, int periods) {
  // The press starts a loop on another thread, so the test goes on only when that loop is known to
  // sleep. With three periods from 99 upwards, the press sends 100 and each of the two clock
  // advances sends 100 again.
  up ? rig.ex->VolUpPressed() : rig.ex->VolDownPressed();
  for (int i = 0; i < periods; ++i) {
    rig.clock.WaitForSleepers(1);  // the step is sent, the loop sleeps
    // The last period is not advanced here: the release must be in place before the loop wakes, or
    // one more step would go out.
    if (i + 1 < periods) rig.clock.Advance(100ms);
  }
  up ? rig.ex->VolUpReleased() : rig.ex->VolDownReleased();
  // Lets the sleeping loop wake, see the release and end, so that the join can return.
  rig.clock.Advance(100ms);
  rig.ex->JoinLoops();
}

// The player's volume moves by 1 a period and stays within 0 and 100: from 1 downwards the first
// step gives 0 and the second stays there.
TEST(KeyactorActions, PlayerVolumeLoop) {
  struct Case {
    int start;
    bool up;
    int periods;
    std::vector<int> sent;
  };
  const Case cases[] = {
      {99, true, 3, {100, 100, 100}},  // at the limit the same volume goes out every period
      {1, false, 2, {0, 0}},
      {50, true, 1, {51}},             // a press and release within one period: one step
      {50, false, 3, {49, 48, 47}},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Set before the key is pressed, because the loop reads its starting volume from the player.
    rig.player.Edit([&](auto& state) { state.volume = c.start; });
    Hold(rig, c.up, c.periods);
    EXPECT_EQ(SentVolumes(rig), c.sent) << c.start << (c.up ? " up" : " down");
  }
}

TEST(KeyactorActions, AReleaseBeforeTheFirstStepStillLeavesOneStep) {
  Rig rig;
  // The slow answer leaves room for the release to arrive before the first step. The player starts
  // at 50, so the one step owed to the press sends 51.
  rig.player.fake().Delay("/tuneplayproto.TuneplayService/GetVolume", 200ms);
  rig.ex->VolUpPressed();
  rig.ex->VolUpReleased();  // taken while the loop still reads the volume
  // Waits until the step is out and the loop sleeps; a clock moved earlier would pass before there
  // was a sleeper to wake.
  rig.clock.WaitForSleepers(1);
  rig.clock.Advance(100ms);
  rig.ex->JoinLoops();
  EXPECT_EQ(SentVolumes(rig), std::vector<int>{51});
}

TEST(KeyactorActions, AChunkThatMatchesNothingStopsTheLoop) {
  Rig rig;
  rig.ex->VolUpPressed();
  rig.clock.WaitForSleepers(1);
  // Stands in for the release, which never comes here. The loop sees it on waking and ends, so 52
  // is not sent.
  rig.ex->CloseLoopsOnErrors();
  rig.clock.Advance(100ms);
  rig.ex->JoinLoops();
  EXPECT_EQ(SentVolumes(rig), std::vector<int>{51});
}

// Each mute decides from the volume it reads at that moment, not from a muted flag. That is why
// the unreadable player gets 0 twice: both reads are taken as 50, so the second mute does not
// restore anything.
TEST(KeyactorActions, PlayerMute) {
  struct Case {
    int volume;          // -1: unreadable
    std::vector<int> sent;  // two mutes in a row
  };
  const Case cases[] = {
      {30, {0, 30}},   // mute remembers 30, the next mute restores it
      {0, {50, 0}},    // nothing remembered but the start's 50
      {-1, {0, 0}},    // unreadable: taken as 50, so mute sends 0 and remembers 50
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.volume >= 0) {
      rig.player.Edit([&](auto& state) { state.volume = c.volume; });
    } else {
      // Fails every read, not only the first, so both mutes take the fallback.
      rig.player.fake().Fail("/tuneplayproto.TuneplayService/GetVolume", grpc::StatusCode::UNAVAILABLE, "down");
    }
    rig.ex->ToggleMute();
    rig.ex->ToggleMute();
    EXPECT_EQ(SentVolumes(rig), c.sent) << c.volume;
  }
}

// PauseResume true pauses, false resumes. A playing source is paused; a paused one with a song is
// resumed; a stopped one, or one without a song, first gets Play 0 and then the resume. An empty
// playlist ends the action in USB mode, but not in Dante or Bluetooth mode.
TEST(KeyactorActions, PlayPause) {
  struct Case {
    const char* name;
    std::string mode;
    std::string playback;
    int position;     // -1: no current song
    int playlist;     // entries
    std::vector<std::string> calls;  // Play <n> / PauseResume <bool>
  };
  const Case cases[] = {
      {"playing", "USB", "play", 0, 2, {"PauseResume true"}},
      {"paused with a song", "USB", "pause", 1, 2, {"PauseResume false"}},
      {"paused without a song", "USB", "pause", -1, 2, {"Play 0", "PauseResume false"}},
      {"stopped with a song", "USB", "stop", 0, 2, {"Play 0", "PauseResume false"}},
      {"empty playlist", "USB", "stop", -1, 0, {}},
      {"dante, empty playlist", "Dante", "play", -1, 0, {"PauseResume true"}},
      {"a refused song 0 ends it", "Dante", "pause", -1, 0, {"Play 0"}},
      {"bluetooth, empty playlist", "Bluetooth", "play", -1, 0, {"PauseResume true"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.player.Edit([&](auto& state) {
      state.mode = c.mode;
      state.playback = c.playback;
      state.position = c.position;
      // Position -1 leaves the playlist without a current song. With 0 entries Play 0 has nothing
      // to start and fails, which is how the refused case comes about.
      state.playlist.resize(static_cast<std::size_t>(c.playlist));
      for (int i = 0; i < c.playlist; ++i) state.playlist[static_cast<std::size_t>(i)].set_path("song" + std::to_string(i));
    });
    rig.ex->TogglePlayPause();
    std::vector<std::string> calls;
    // Only the two commands are compared, in the order sent; the status reads before them are
    // skipped. The slash in "/Play" keeps out methods whose names merely end that way.
    for (const auto& call : rig.player.fake().Calls()) {
      if (call.method.ends_with("/Play")) calls.push_back("Play " + std::to_string(call.As<tuneplayproto::Integer>().value()));
      if (call.method.ends_with("/PauseResume")) {
        calls.push_back(std::string("PauseResume ") + (call.As<tuneplayproto::Boolean>().value() ? "true" : "false"));
      }
    }
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(KeyactorActions, NextAndPrevious) {
  Rig rig;
  rig.ex->NextSong();
  rig.ex->PrevSong();
  EXPECT_EQ(rig.player.fake().CallCount("/tuneplayproto.TuneplayService/Next"), 1);
  EXPECT_EQ(rig.player.fake().CallCount("/tuneplayproto.TuneplayService/Previous"), 1);
  // Set after the counts are checked, and for one call only. The failure shows in the log alone,
  // as the key's action hands nothing back to the test.
  rig.player.fake().FailOnce("/tuneplayproto.TuneplayService/Next", grpc::StatusCode::UNAVAILABLE, "down");
  rig.ex->NextSong();
  EXPECT_TRUE(rig.lines.Has("[ERROR] error playing next song : rpc error: code = Unavailable desc = down"));
}

TEST(KeyactorActions, AmplifierPower) {
  struct Case {
    const char* result;  // GetPower's Result; nullptr: the call fails
    const char* sent;    // Power's parameter; nullptr: not called
  };
  // The daemon reports its state as text, which is read as a boolean and answered with the
  // opposite: "T" sends "0", "False" sends "1". "yes" is no boolean and counts as a failed read,
  // so Power is not called.
  const Case cases[] = {{"true", "0"}, {"T", "0"}, {"0", "1"}, {"False", "1"}, {"yes", nullptr}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    fakegrpc::FakeServer device;
    if (c.result != nullptr) {
      serverProtoFiles::GenericResponse reply;
      reply.set_result(c.result);
      device.Reply("/serverProtoFiles.DeviceFunctions/GetPower", reply);
    } else {
      device.Fail("/serverProtoFiles.DeviceFunctions/GetPower", grpc::StatusCode::UNAVAILABLE, "no micro");
    }
    // The fake takes the place of simhal so that each result can be scripted. It is created before
    // the rig, which needs its address, and so also outlives it.
    Rig rig({.hal_address = device.Address()});
    rig.ex->ToggleAmplifierPower();
    const auto power = device.Requests<serverProtoFiles::SingleParameterRequest>("/serverProtoFiles.DeviceFunctions/Power");
    if (c.sent == nullptr) {
      EXPECT_TRUE(power.empty());
      // The text stops at the colon, so the same check serves an unreadable result and a failed
      // call.
      EXPECT_TRUE(rig.lines.Has("[ERROR] cannot read amplifier module status : "));
      EXPECT_TRUE(rig.lines.Has("[ERROR] amplifier power will not turned on/off"));
    } else {
      ASSERT_EQ(power.size(), 1u);
      EXPECT_EQ(power[0].parameter(), c.sent) << c.result;
    }
  }
  // Against simhal: switched on and off again.
  Rig rig;
  rig.ex->ToggleAmplifierPower();
  rig.ex->ToggleAmplifierPower();
  ASSERT_EQ(rig.hal->Calls("Power").size(), 2u);
  // The quote shows that the request carried a string parameter, without fixing which value it
  // was.
  EXPECT_NE(rig.hal->Calls("Power")[0].request.find('"'), std::string::npos);
}

// PowerOn is sent unless the adapter is known to be on, so an unreadable status is treated like an
// adapter that is off. After that each call needs the one before it to succeed: when PowerOn
// fails, neither DiscoverableOn nor PairableOn follows.
TEST(KeyactorActions, Pairing) {
  const std::string status = "/btwarden.BTWarden/GetAdapterStatus";
  struct Case {
    const char* name;
    int powered;             // 1, 0, or -1: the status cannot be read
    const char* failing;     // a call that fails, or nullptr
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"powered", 1, nullptr, {"GetAdapterStatus", "DiscoverableOn", "PairableOn"}},
      {"off", 0, nullptr, {"GetAdapterStatus", "PowerOn", "DiscoverableOn", "PairableOn"}},
      {"unreadable", -1, nullptr, {"GetAdapterStatus", "PowerOn", "DiscoverableOn", "PairableOn"}},
      {"power fails", 0, "PowerOn", {"GetAdapterStatus", "PowerOn"}},
      {"discoverable fails", 1, "DiscoverableOn", {"GetAdapterStatus", "DiscoverableOn"}},
      {"pairable fails", 1, "PairableOn", {"GetAdapterStatus", "DiscoverableOn", "PairableOn"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.powered < 0) {
      rig.bluetooth.Fail(status, grpc::StatusCode::UNAVAILABLE, "no adapter");
    } else {
      btwarden::AdapterStatus reply;
      reply.set_powered(c.powered == 1);
      rig.bluetooth.Reply(status, reply);
    }
    if (c.failing != nullptr) rig.bluetooth.Fail(std::string("/btwarden.BTWarden/") + c.failing, grpc::StatusCode::UNKNOWN, "refused");
    rig.ex->PairBluetooth();
    std::vector<std::string> calls;
    // Keeps the part after the last slash, so "/btwarden.BTWarden/PowerOn" becomes "PowerOn".
    // Nothing is filtered out, so an extra call fails the case too.
    for (const auto& call : rig.bluetooth.Calls()) calls.push_back(call.method.substr(call.method.rfind('/') + 1));
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

// The DSP group through simhal, whose "dsp" notifications come back through the hub.
class KeyactorDspGroup : public ::testing::Test {
 protected:
  // Volume type 1 points the keys at the DSP group. The gains are set before the blocks join,
  // giving the -10 and -4 that the tests step from, and the calls are cleared last so that each
  // test sees only its own. A failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(rig.ex->SetVolumeType(1));
    rig.SetDsp("CHL001", -10);
    rig.SetDsp("CHL002", -4);
    ASSERT_TRUE(rig.ex->AddToVolumeGroup("OUTPUT", "CHL001", "VOLUME01"));
    ASSERT_TRUE(rig.ex->AddToVolumeGroup("OUTPUT", "CHL002", "VOLUME01"));
    rig.hal->ClearCalls();
  }

  // One step of a held key: the press steps at once, the release ends the loop.
  void Step(bool up) { Hold(rig, up, 1); }

  // The text form of one gain request as simhal records it; the gain travels as a string with six
  // decimals.
  static std::string Set(const char* channel, const char* value) {
    return std::string(R"(Section: "OUTPUT" Channel: ")") + channel + R"(" Block: "VOLUME01" Parameter: "GAIN" Value: ")" + value + "\"";
  }

  // One block as Encode writes it: the gain to restore is saved, the current "GAIN" is not.
  std::string Block(const char* channel, const char* before_mute) {
    return std::string(R"({"IsGrouped":false,"section":"OUTPUT","channel":")") + channel +
           R"(","block":"VOLUME01","parameters":{"BEFOREMUTE":{"value":)" + before_mute + R"(,"min":0,"max":0}}})";
  }

  Rig rig;
};

// With the default step of 2, -10 and -4 go to -8 and -2. Each block keeps its own distance until
// aligned mode is switched on.
TEST_F(KeyactorDspGroup, StepsStartFromWhatTheDspReported) {
  Step(true);
  EXPECT_EQ(rig.SetValues(), (std::vector<std::string>{Set("CHL001", "-8.000000"), Set("CHL002", "-2.000000")}));
  // The new gains come back as notifications after the calls have returned. CHL002 is set last, so
  // its value marks the end of the step.
  ASSERT_TRUE(WaitUntil([&] { return rig.Gain("OUTPUT", "CHL002") == -2; }));
  EXPECT_EQ(rig.Params(), "[" + Block("CHL001", "-8") + "," + Block("CHL002", "-2") + "]");

  // The DSP moved one block on its own: the next step starts from there.
  rig.SetDsp("CHL001", -20);
  rig.hal->ClearCalls();
  Step(false);
  // -20 less 2 gives -22 for the block the DSP moved, while the other goes from -2 to -4.
  EXPECT_EQ(rig.SetValues(), (std::vector<std::string>{Set("CHL001", "-22.000000"), Set("CHL002", "-4.000000")}));

  // Aligned: every block goes to the first block's gain plus the step.
  ASSERT_TRUE(WaitUntil([&] { return rig.Gain("OUTPUT", "CHL002") == -4; }));
  rig.ex->SetAlignedMode(true);
  rig.hal->ClearCalls();
  Step(true);
  // The first block's -22 plus 2 gives -20 for both, so CHL002 falls from -4 although the key was
  // up.
  EXPECT_EQ(rig.SetValues(), (std::vector<std::string>{Set("CHL001", "-20.000000"), Set("CHL002", "-20.000000")}));
  // The file shows the gains from before the aligned step, -22 and -4, not the -20 just sent.
  EXPECT_EQ(rig.Settings(), R"({"volumeOffset":2,"volumeType":1,"alignedVolumes":true,"dspVolumeBlocks":[)" +
                                Block("CHL001", "-22") + "," + Block("CHL002", "-4") + "]}");
}

// 12 is the top of the range. One block there stops the whole group from going up, even though
// CHL001 at -10 has room, so their distance is kept. The later step down starts from unchanged
// gains: -12 and 10.
TEST_F(KeyactorDspGroup, ABlockAtTheTopRefusesUpwards) {
  rig.SetDsp("CHL002", 12);
  rig.hal->ClearCalls();
  Step(true);
  EXPECT_TRUE(rig.SetValues().empty());
  EXPECT_TRUE(rig.lines.Has("reached limit , ignoring command"));
  Step(false);
  EXPECT_EQ(rig.SetValues(), (std::vector<std::string>{Set("CHL001", "-12.000000"), Set("CHL002", "10.000000")}));
}

// Muting sends every block to -80. In a normal step "BEFOREMUTE" follows the gain, but it must not
// follow this one, or unmuting would restore -80.
TEST_F(KeyactorDspGroup, MuteAndUnmuteThroughBeforeMute) {
  rig.ex->ToggleMute();
  EXPECT_EQ(rig.SetValues(), (std::vector<std::string>{Set("CHL001", "-80.000000"), Set("CHL002", "-80.000000")}));
  // The next mute has to find the group muted, so it waits until the DSP's report has arrived.
  ASSERT_TRUE(WaitUntil([&] { return rig.Gain("OUTPUT", "CHL002") == -80; }));
  // Muted, both files still hold the gains to restore.
  const std::string blocks = Block("CHL001", "-10") + "," + Block("CHL002", "-4");
  EXPECT_EQ(rig.Params(), "[" + blocks + "]");
  // Drops the two -80 requests, so the next check sees only the gains restored.
  rig.hal->ClearCalls();
  rig.ex->ToggleMute();
  EXPECT_EQ(rig.SetValues(), (std::vector<std::string>{Set("CHL001", "-10.000000"), Set("CHL002", "-4.000000")}));
  ASSERT_TRUE(WaitUntil([&] { return rig.Gain("OUTPUT", "CHL002") == -4; }));
  EXPECT_EQ(rig.Params(), "[" + blocks + "]");
}

TEST(KeyactorActions, AnEmptyDspGroupSendsNothing) {
  Rig rig;
  ASSERT_TRUE(rig.ex->SetVolumeType(1));
  rig.hal->ClearCalls();
  rig.ex->ToggleMute();
  // Holding for two periods also shows that the loop keeps sleeping between steps with no block to
  // set; otherwise the wait for a sleeper would not return.
  Hold(rig, true, 2);
  EXPECT_TRUE(rig.SetValues().empty());
}

}  // namespace
}  // namespace keyactor
