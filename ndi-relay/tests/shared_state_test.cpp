/*
 * Exercises SharedState through its public calls: how lookups match, what an update replaces, what
 * initialize_state resets and what print_state logs. The first test is a table whose rows pair an
 * act that changes a fresh state with a check that reads it back, so no row depends on another.
 * The second test drives a single state through a series of prints, and there each step builds on
 * the one before, with only the recorder cleared in between.
 */
#include "src/shared_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using testing::TestClock;
using testing::Recorder;

const Source kA{"10.0.0.1:5961", "0", "STUDIO (A)"};
const Source kB{"10.0.0.2:5961", "1", "STUDIO (B)"};
const Source kA2{"10.0.0.3:5961", "2", "STUDIO (A)"};  // the same name as kA, later in the list

const std::string kRule(72, '=');

TEST(NdiRelaySharedState, AccessorsAndLookups) {
  struct Case {
    const char* what;
    std::function<void(SharedState&)> act;
    std::function<void(SharedState&)> check;
  };
  const Case cases[] = {
      {"an empty id finds nothing while every source has one", [](SharedState& s) { s.updateSources({kA, kB}); },
       [](SharedState& s) { EXPECT_FALSE(s.findSourceById("")); }},
      {"ids match exactly as text",
       [](SharedState& s) { s.updateSources({kA, kB}); },
       [](SharedState& s) {
         EXPECT_EQ(s.findSourceById("1"), kB);
         // Read as numbers, " 1", "1 " and "01" would all be 1 and find kB; the three misses show
         // that ids are neither trimmed nor parsed.
         EXPECT_FALSE(s.findSourceById(" 1"));
         EXPECT_FALSE(s.findSourceById("1 "));
         EXPECT_FALSE(s.findSourceById("01"));
       }},
      {"of two sources with one name the first wins", [](SharedState& s) { s.updateSources({kB, kA, kA2}); },
       [](SharedState& s) {
         // The list is kB, kA, kA2, so the right answer is the second element: kA2 here would mean
         // that the last match wins.
         EXPECT_EQ(s.findSourceByName("STUDIO (A)"), kA);
         EXPECT_FALSE(s.findSourceByName("studio (a)"));
       }},
      {"lookups on no sources find nothing and change nothing", [](SharedState&) {},
       [](SharedState& s) {
         // No act has run, so this reads the state as the constructor leaves it, without a call to
         // initialize_state.
         EXPECT_FALSE(s.findSourceById("0"));
         EXPECT_FALSE(s.findSourceByName("STUDIO (A)"));
         EXPECT_TRUE(s.getSources().empty());
         EXPECT_TRUE(s.getCurrentConnection().empty());
       }},
      {"a new current source replaces the old one",
       [](SharedState& s) {
         s.updateCurrentConnectionFromSource(kA);
         s.updateCurrentConnectionFromSource(kB);
       },
       [](SharedState& s) { EXPECT_EQ(s.getCurrentConnection(), std::vector{kB}); }},
      {"initialize_state keeps a raised Disconnect flag and resets the rest",
       [](SharedState& s) {
         // Each flag is set to the opposite of what the check expects after a reset, so a flag
         // that the reset missed would show. Disconnect alone has to come through unchanged.
         s.updateRunning(true);
         s.updateConnected(true);
         s.updateFind(false);
         s.updateDisconnect(true);
         s.updateSources({kA});
         s.updateCurrentConnection({kB});
         s.initialize_state();
       },
       [](SharedState& s) {
         EXPECT_TRUE(s.getDisconnect());
         EXPECT_FALSE(s.getRunning());
         EXPECT_FALSE(s.getConnected());
         EXPECT_TRUE(s.getFind());
         EXPECT_TRUE(s.getSources().empty());
         EXPECT_TRUE(s.getCurrentConnection().empty());
       }},
      {"a list handed out keeps its elements after the state changes",
       [](SharedState& s) { s.updateSources({kA, kB}); },
       [](SharedState& s) {
         const std::vector<Source> copy = s.getSources();
         s.updateSources({});
         EXPECT_EQ(copy, (std::vector{kA, kB}));
         EXPECT_TRUE(s.getSources().empty());
       }},
      {"sources are stored in order, duplicates kept", [](SharedState& s) { s.updateSources({kB, kA, kB}); },
       [](SharedState& s) { EXPECT_EQ(s.getSources(), (std::vector{kB, kA, kB})); }},
      {"clearing the current connection empties it",
       [](SharedState& s) {
         s.updateCurrentConnection({kA});
         s.clearCurrentConnection();
       },
       [](SharedState& s) { EXPECT_TRUE(s.getCurrentConnection().empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row. The state is given the recorder's logger and the recorder the
    // clock, so this order lets each outlive its user.
    TestClock clock;
    Recorder recorder(clock);
    SharedState state(recorder.logger);
    c.act(state);
    c.check(state);
  }
}

TEST(NdiRelaySharedState, PrintStateLogsOneDebugBlockPerPart) {
  TestClock clock;
  // Filter 0 lets the debug blocks through; the end of the test sets 2 and the same call then
  // records nothing.
  Recorder recorder(clock, 0);
  SharedState state(recorder.logger);
  state.initialize_state();
  state.print_state();
  // With no sources and no current connection only the state block is logged. It must stop the
  // test on failure, because Lines()[0] is read below.
  ASSERT_EQ(recorder.Texts().size(), 1u);
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nCurrent State Info\nSW Version: 1111\nRunning: 0\nConnected: 0\nFind: 1\n" +
                           kRule + "\n"),
            1u);
  EXPECT_TRUE(recorder.Lines()[0].starts_with("\x1b[0m")) << "debug level";

  recorder.Clear();
  state.updateSources({kA, kB});
  state.print_state();
  // One state block and one block for each of the two sources: 1 + 2 = 3.
  EXPECT_EQ(recorder.Texts().size(), 3u);
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nCurrenct available connection Info\nID: 1\nIP: 10.0.0.2:5961\nName: STUDIO (B)\n" +
                           kRule + "\n"),
            1u);

  recorder.Clear();
  state.updateSources({});
  state.updateCurrentConnectionFromSource(kA);
  state.print_state();
  // The emptied source list adds no block, so the state block and the current connection make 2,
  // with the connection at index 1.
  ASSERT_EQ(recorder.Texts().size(), 2u);
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nCurrent connection\nID: 0\nIP: 10.0.0.1:5961\nName: STUDIO (A)\n" + kRule + "\n"),
            1u);
  EXPECT_TRUE(recorder.Texts()[1].starts_with("print_state:"));

  // Under the default filter the blocks print nothing.
  recorder.Clear();
  // The level is changed on the logger that the state already holds, so it has to take effect at
  // the next print.
  recorder.logger.logLevel = 2;
  state.print_state();
  EXPECT_TRUE(recorder.Lines().empty());
}

}  // namespace
}  // namespace ndirelay
