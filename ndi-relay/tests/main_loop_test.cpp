/*
 * Runs MainLoop to its end in the test's thread against a scripted NDI library, a test clock and a
 * callback that takes the place of the audio output. A test sets the source lists and the hooks,
 * calls Run(), and then reads the state, the messages and the played list. The hooks act at fixed
 * points of the loop: they choose a source, disconnect, or call Signal(), which is how the loop is
 * brought to its end.
 */
#include "src/main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/fake_ndi.h"
#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;
using testing::FakeNdi;
using testing::Recorder;
using testing::TestClock;

// Name first, then address. Source has the address first, so the expected lists below swap the
// two.
const ndi::SourceDescriptor kA{"STUDIO (A)", "127.0.0.1:6001"};
const ndi::SourceDescriptor kB{"STUDIO (B)", "127.0.0.1:6002"};
const ndi::SourceDescriptor kC{"STUDIO (C)", "127.0.0.1:6003"};
const std::string kRule(72, '=');

// Begins with a line feed because the log prefix takes up the first line, which keeps the rule on
// a line of its own.
std::string SourcesBlock(int count) { return "\n" + kRule + "\nSources\nN°: " + std::to_string(count) + "\n" + kRule + "\n"; }

struct Played {
  std::string device, name;
  float gain;
  bool operator==(const Played&) const = default;
};

// The main loop on the scripted NDI library and the test clock, run in the test's own thread. Tests
// act from the hooks: at a finder's wait, in a pause, in the output task.
class NdiRelayMainLoop : public ::testing::Test {
 protected:
  void Run() {
    // A loop that never looks at the exit again still ends the test.
    auto on_wait = ndi.on_wait;
    ndi.on_wait = [this, on_wait](int wait) {
      if (on_wait) on_wait(wait);
      // Waits are counted from 0, so a loop that should have ended long before is signalled at its
      // 52nd wait.
      if (wait > 50) Signal();
    };
    // Counts as the one find_create of the start-up; a second call would mean that the loop made a
    // finder of its own.
    std::unique_ptr<ndi::Finder> finder = ndi.find_create();
    MainLoop loop({state, termination, recorder.logger, clock, ndi, settings,
                   [this](std::string device, std::string name, float gain) {
                     {
                       // The output runs in a task beside the loop, so the list is guarded. The
                       // lock ends before on_output, which may wait or call back into the state.
                       std::lock_guard lock(mutex);
                       played.push_back({device, name, gain});
                     }
                     if (on_output) on_output();
                   }},
                  std::move(finder));
    loop.Run();
    // Copied out because the loop is destroyed when Run() returns.
    no_sources = loop.no_sources();
  }

  // A choice as an accepted Connect leaves it.
  void Choose(const std::string& id) {
    // The id has to be in the state's list already. A failed ASSERT leaves only this helper, not
    // the test that called it.
    const std::optional<Source> source = state.findSourceById(id);
    ASSERT_TRUE(source) << id;
    state.updateCurrentConnectionFromSource(*source);
    state.updateDisconnect(false);
    // Raised last, once the source is in place: the loop drops this flag when it finds no current
    // source.
    state.updateRunning(true);
  }
  // The state as an accepted Disconnect leaves it.
  void Disconnect() {
    state.updateRunning(false);
    state.updateDisconnect(true);
    state.clearCurrentConnection();
    state.updateConnected(false);
  }
  // Calls the handler as a plain function; no signal is delivered to the test process.
  void Signal() { sigterm_handler(SIGTERM, termination, state, recorder.logger); }

  TestClock clock;
  Recorder recorder{clock, 0};
  SharedState state{recorder.logger};
  Termination termination;
  Settings settings;
  FakeNdi ndi{clock};
  std::function<void()> on_output;
  std::mutex mutex;
  std::vector<Played> played;
  // A start value that no test expects, so a Run() that never set it would show.
  std::uint32_t no_sources = 99;

  void SetUp() override {
    state.initialize_state();
    // Each wait moves the test clock by 2 s, without real time passing.
    ndi.wait_takes = 2000ms;
  }
};

TEST_F(NdiRelayMainLoop, NoSourcesSearchesAgainWithoutPause) {
  ndi.on_wait = [this](int wait) {
    // Wait 2 is the third one, hence three searches in the checks below.
    if (wait == 2) Signal();
  };
  Run();
  EXPECT_EQ(ndi.Waits(), 3) << "the exit comes after the wait under way";
  EXPECT_EQ(clock.Now().time_since_epoch(), 6s) << "three waits of 2 s, no pause";
  EXPECT_EQ(recorder.Count(SourcesBlock(0)), 3u);
  EXPECT_EQ(recorder.Count("Looking for sources..."), 3u);
  EXPECT_EQ(ndi.CallCount("wait_for_sources 2000"), 3u);
  EXPECT_TRUE(state.getSources().empty());
  EXPECT_EQ(no_sources, 0u);
}

TEST_F(NdiRelayMainLoop, FoundSourcesHoldTheirIdsThroughThePauseAndTheNextWait) {
  // A single list serves all three searches: the last entry is repeated once the script runs out.
  ndi.lists = {{kA, kB, kC}};
  settings.defaultTimeout = 500;
  const std::vector<Source> expected{{kA.url_address, "0", kA.ndi_name}, {kB.url_address, "1", kB.ndi_name},
                                     {kC.url_address, "2", kC.ndi_name}};
  int pauses = 0;
  clock.on_sleep = [&](auto duration) {
    EXPECT_EQ(duration, 500ms);
    EXPECT_EQ(state.getSources(), expected) << "during the pause";
    ++pauses;
  };
  ndi.on_wait = [&](int wait) {
    if (wait == 1) {
      EXPECT_EQ(state.getSources(), expected) << "during the next search's wait";
    }
    // Signalled in the third wait, the loop still finishes that search and logs its block, but
    // makes no further pause: three blocks and two pauses.
    if (wait == 2) Signal();
  };
  Run();
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(recorder.Count(SourcesBlock(3)), 3u);
  EXPECT_TRUE(state.getSources().empty()) << "the last search emptied them before the exit";
  EXPECT_EQ(no_sources, 3u);
}

TEST_F(NdiRelayMainLoop, TheChosenSourceIsPlayedAfterOneBeforeItLeft) {
  // One list for each search. kB has id "1" in the first and "0" in the second, where "1" is kC,
  // so going by the old id would play the wrong source.
  ndi.lists = {{kA, kB, kC}, {kB, kC}};
  settings.output_gain_dB = -6;
  ndi.on_wait = [this](int wait) {
    if (wait == 1) Choose("1");  // STUDIO (B), chosen while the next search waits
  };
  std::vector<std::chrono::nanoseconds> pauses_after_output;
  bool playing = false;
  on_output = [&] {
    EXPECT_FALSE(state.getFind());
    EXPECT_TRUE(state.getSources().empty()) << "the confirmation emptied them";
    playing = true;
    Signal();  // raises the Disconnect flag, which ends a playback
  };
  clock.on_sleep = [&](auto duration) {
    if (playing) pauses_after_output.push_back(duration);
  };
  Run();
  EXPECT_EQ(played, (std::vector<Played>{{"default", "STUDIO (B)", -6.0f}}));
  EXPECT_EQ(state.getCurrentConnection(), (std::vector<Source>{{kB.url_address, "0", kB.ndi_name}}))
      << "the new position is its id";
  EXPECT_TRUE(state.getConnected());
  EXPECT_EQ(recorder.Count("Starting Audio Output ..."), 1u);
  EXPECT_EQ(recorder.Count("Riproduzione audio in corso"), 1u);
  EXPECT_EQ(pauses_after_output, (std::vector<std::chrono::nanoseconds>{1500ms})) << "ends after the first pause";
}

TEST_F(NdiRelayMainLoop, AChosenSourceThatLeftIsDroppedAndSearchingGoesOn) {
  ndi.lists = {{kA, kB}, {kA}};
  ndi.on_wait = [this](int wait) {
    if (wait == 1) Choose("1");
    // The second search drops the choice, so the third wait is the first place where that can be
    // seen.
    if (wait == 2) {
      EXPECT_FALSE(state.getRunning());
      EXPECT_TRUE(state.getCurrentConnection().empty());
      Signal();
    }
  };
  Run();
  EXPECT_EQ(recorder.Count("Non trovato niente"), 1u);
  EXPECT_TRUE(played.empty());
  EXPECT_FALSE(state.getConnected());
}

TEST_F(NdiRelayMainLoop, RunningWithoutACurrentSourceDropsTheFlag) {
  ndi.lists = {{kA}};
  ndi.on_wait = [this](int wait) {
    // Raises the flag alone, without a source, during the first wait; the search that follows has
    // to lower it before the second.
    if (wait == 0) state.updateRunning(true);
    if (wait == 1) {
      EXPECT_FALSE(state.getRunning());
      Signal();
    }
  };
  Run();
  EXPECT_TRUE(played.empty());
  EXPECT_FALSE(state.getConnected());
}

TEST_F(NdiRelayMainLoop, DisconnectDuringPlaybackSearchesAgainWithTheSameFinder) {
  ndi.lists = {{kA}};
  ndi.on_wait = [this](int wait) {
    if (wait == 0) {
      // During the first wait no search has filled the list yet, and Choose() needs the id to be
      // there.
      state.updateSources({{kA.url_address, "0", kA.ndi_name}});
      Choose("0");
    }
    if (wait == 1) Signal();
  };
  on_output = [this] {
    // The loop raises Connected beside the starting task; the Disconnect call comes after that.
    for (int i = 0; i < 10000 && !state.getConnected(); ++i) std::this_thread::sleep_for(1ms);
    Disconnect();
  };
  Run();
  EXPECT_EQ(played.size(), 1u);
  EXPECT_EQ(ndi.Waits(), 2);
  EXPECT_EQ(ndi.CallCount("find_create"), 1u) << "only the start-up's";
  EXPECT_EQ(recorder.Count("Inizializzazione finder"), 0u);
  EXPECT_FALSE(state.getConnected());
}

TEST_F(NdiRelayMainLoop, WithoutAnOutputDeviceThePhaseRepeatsEveryThreeSeconds) {
  // An empty name means no output: the callback is never called, yet Connected stays raised and
  // the phase starts over.
  settings.output_device_name = "";
  ndi.lists = {{kA}};
  ndi.on_wait = [this](int wait) {
    if (wait == 0) {
      state.updateSources({{kA.url_address, "0", kA.ndi_name}});
      Choose("0");
    }
  };
  std::vector<std::chrono::nanoseconds> cool_down;
  clock.on_sleep = [&](auto duration) {
    // Leaves out the pauses between searches, when nothing is connected. Four pauses of 1.5 s are
    // two phases of 3 s, which matches the two start messages.
    if (state.getConnected()) cool_down.push_back(duration);
    if (cool_down.size() == 4) Signal();
  };
  Run();
  EXPECT_TRUE(played.empty());
  EXPECT_TRUE(state.getConnected());
  EXPECT_EQ(recorder.Count("Starting Audio Output ..."), 2u);
  EXPECT_EQ(recorder.Count("Riproduzione audio in corso"), 0u);
  EXPECT_EQ(cool_down, (std::vector<std::chrono::nanoseconds>(4, 1500ms)));
}

TEST_F(NdiRelayMainLoop, ASignalInThePauseAfterASearchEndsAtTheNextSearch) {
  ndi.lists = {{kA}};
  clock.on_sleep = [this](auto) { Signal(); };
  Run();
  // The pause does not look at the exit, so a second wait still takes place before the loop ends.
  EXPECT_EQ(ndi.Waits(), 2);
  EXPECT_EQ(recorder.Count("SIGTERM, exiting...\n"), 1u);
}

}  // namespace
}  // namespace ndirelay
