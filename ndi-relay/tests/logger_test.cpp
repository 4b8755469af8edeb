/*
 * Checks what Logger prints and journals by capturing both in a Recorder, with a TestClock that
 * supplies the time. Each test builds its own clock and recorder, and the recorder's second
 * argument is the filter to start with. Three tests call log() directly; the last two go through
 * NDI_LOG, which puts the function name and line in front and looks at the filter before it
 * evaluates the message.
 */
#include "src/logger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using testing::TestClock;
using testing::JournalEntry;
using testing::Recorder;

constexpr std::string_view kTime = "2024-03-05 14:07:09 - ";
const std::string kRed = "\x1b[31m";
const std::string kYellow = "\x1b[33m";
const std::string kGreen = "\x1b[32m";
const std::string kReset = "\x1b[0m";

// The reset comes before the closing line feed, so the colour never reaches the next line. A debug
// line both begins and ends with the reset.
std::string Line(const std::string& colour, const std::string& text) {
  return colour + std::string(kTime) + text + kReset + "\n";
}

TEST(NdiRelayLogger, FilterDecidesWhatIsPrintedAndJournaled) {
  // For each filter setting: which of the levels 1 to 4 print, and whether printed ones are journaled.
  struct Case {
    std::int32_t filter;
    bool printed[4];
    bool journal;
  };
  // Printing narrows from filter 0 to 3, and the other values print like 1. Journaling starts at
  // 3: filter 3 passes only level 1 but journals it, 4 and 9 pass levels 1 to 3 and journal them,
  // and -1 passes the same three without the journal.
  const Case cases[] = {
      {0, {true, true, true, true}, false},   {1, {true, true, true, false}, false},
      {2, {true, true, false, false}, false}, {3, {true, false, false, false}, true},
      {4, {true, true, true, false}, true},   {9, {true, true, true, false}, true},
      {-1, {true, true, true, false}, false},
  };
  // Both arrays are indexed by level - 1. The priorities are not the level numbers: level 3 is
  // journaled as 6 and level 4 as 7.
  const std::string colours[4] = {kRed, kYellow, kGreen, kReset};
  const int priorities[4] = {3, 4, 6, 7};

  for (const Case& c : cases) {
    for (int level = 1; level <= 4; ++level) {
      SCOPED_TRACE("filter " + std::to_string(c.filter) + ", level " + std::to_string(level));
      TestClock clock;
      Recorder recorder(clock, c.filter);
      const std::string text = "write:30 - Errore nella scrittura sul file";
      recorder.logger.log(static_cast<LogLevel>(level), text);

      const bool printed = c.printed[level - 1];
      const std::vector<std::string> lines =
          printed ? std::vector{Line(colours[level - 1], text)} : std::vector<std::string>{};
      EXPECT_EQ(recorder.Lines(), lines);
      std::vector<JournalEntry> journal;
      if (printed && c.journal) journal.push_back({priorities[level - 1], text});
      // The journal gets the bare text, without colour or time.
      EXPECT_EQ(recorder.Journal(), journal);
      EXPECT_EQ(recorder.logger.passes(static_cast<LogLevel>(level)), printed);
      // A filtered message reads no clock at all.
      EXPECT_EQ(clock.wall_readings, printed ? 1 : 0);
    }
  }
}

TEST(NdiRelayLogger, TextsPassUnchangedBetweenTimeAndReset) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      // The signal messages end with their own line feed: the reset begins the following line.
      {"sigint_handler:12 - SIGINT, exiting...\n",
       kRed + std::string(kTime) + "sigint_handler:12 - SIGINT, exiting...\n" + kReset + "\n"},
      {"", kRed + std::string(kTime) + kReset + "\n"},
      // A block is one message: only its first terminal line carries the time.
      {"main:9 - \n==\nSources\n", kRed + std::string(kTime) + "main:9 - \n==\nSources\n" + kReset + "\n"},
  };
  for (const Case& c : cases) {
    TestClock clock;
    // Filter 3 both prints and journals an error, so one call shows both outputs.
    Recorder recorder(clock, 3);
    recorder.logger.log(LogLevel::ERROR, c.text);
    EXPECT_EQ(recorder.Lines(), std::vector{c.line});
    EXPECT_EQ(recorder.Journal(), std::vector({JournalEntry{3, c.text}}));
  }
}

TEST(NdiRelayLogger, LevelsOutsideTheFourAreLikeDebug) {
  TestClock clock;
  Recorder recorder(clock, 0);
  recorder.logger.log(static_cast<LogLevel>(0), "x");
  EXPECT_EQ(recorder.Lines(), std::vector{Line(kReset, "x")});
}

// The location of a statement, as NDI_LOG writes it.
struct Probe {
  explicit Probe(Logger& logger) : logger_(logger) {}
  ~Probe() {
    NDI_LOG(logger_, LogLevel::ERROR, "gone");
    // __LINE__ - 1 is the line of the NDI_LOG statement only while that statement stands directly
    // above; a line put between them breaks the expected text.
    destructor_line = __LINE__ - 1;
  }
  void write() {
    NDI_LOG(logger_, LogLevel::ERROR, "Errore nella scrittura sul file");
    write_line = __LINE__ - 1;
  }
  Logger& logger_;
  int write_line = 0;
  // Static because the test reads it after the probe has been destroyed.
  static inline int destructor_line = 0;
};

TEST(NdiRelayLogger, MacroPrefixesTheFunctionsBareNameAndLine) {
  TestClock clock;
  Recorder recorder(clock, 2);
  {
    Probe probe(recorder.logger);
    probe.write();
    EXPECT_EQ(recorder.Texts(),
              std::vector{"write:" + std::to_string(probe.write_line) + " - Errore nella scrittura sul file"});
  }
  EXPECT_EQ(recorder.Texts().back(), "~Probe:" + std::to_string(Probe::destructor_line) + " - gone");
}

TEST(NdiRelayLogger, MacroBuildsNoTextForAFilteredMessage) {
  TestClock clock;
  Recorder recorder(clock, 2);
  int built = 0;
  // Counts how often the message expression is evaluated. Filter 2 drops DEBUG, so the macro must
  // not call it even once.
  auto text = [&] {
    ++built;
    return std::string("expensive");
  };
  NDI_LOG(recorder.logger, LogLevel::DEBUG, text());
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(recorder.Lines().empty());
}

}  // namespace
}  // namespace ndirelay
