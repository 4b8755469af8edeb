/*
 * Checks what Logger hands to its sink: the time stamp, the level tag, filtering, line ends and
 * behaviour under several threads. Most tests connect a Logger to a Captured object, log a few
 * lines and then inspect the stored copies. Fatal ends the process, so its test runs in a child
 * and matches standard error instead.
 */
#include "basekit/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using basekit::LogLevel;
using basekit::Logger;
using basekit::LogStyle;

// The sink keeps a pointer to this object, so it must outlive the Logger and stay at its address.
// It takes no lock of its own and relies on the Logger to call it from one thread at a time.
struct Captured {
  std::vector<std::string> lines;
  Logger::Sink Sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// True when line is a "2006/01/02 15:04:05 " stamp followed by rest. (No std::regex: GCC 12 warns
// inside it under the address sanitizer.)
bool StampThen(std::string_view line, std::string_view rest) {
  // A d stands for one digit and other characters must match exactly. Only the shape is tested, so
  // a month of 99 would pass.
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  // Without this check the loop would read past the end of a short line.
  if (line.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return line.substr(kShape.size()) == rest;
}

TEST(BasekitLogger, LeveledLinesCarryDateTimeAndLevel) {
  Captured out;
  Logger log(LogStyle::kLeveled, out.Sink());
  log.Info("Starting gRPC server on port %s", "5000");
  log.Warning("Empty file %s\n", "groups.json");  // a line end in the text is not doubled
  log.Error("Cannot read file %s : %+v", "/x", basekit::Error("open /x: no such file or directory"));
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_TRUE(StampThen(out.lines[0], "[INFO] Starting gRPC server on port 5000\n")) << out.lines[0];
  EXPECT_TRUE(StampThen(out.lines[1], "[WARNING] Empty file groups.json\n")) << out.lines[1];
  EXPECT_THAT(out.lines[2], testing::EndsWith("[ERROR] Cannot read file /x : open /x: no such file or directory\n"));
}

// Counts its renderings, to show that a line below the level is never formatted.
struct Probe {
  int* renders;
};
// Counts through the pointer, so copies of a Probe share one counter. The text is the new count,
// hence "shown 1" for the first rendering.
std::string FormatText(const Probe& probe) { return std::to_string(++*probe.renders); }

TEST(BasekitLogger, LevelFiltersAndSkipsFormatting) {
  Captured out;
  Logger log(LogStyle::kLeveled, out.Sink());
  int renders = 0;
  // Debug is below the level a new Logger starts with, so this line is dropped before any SetLevel
  // call.
  log.Debug("hidden %v", Probe{&renders});
  log.SetLevel(LogLevel::kWarning);
  log.Info("hidden too %v", Probe{&renders});
  log.Warning("shown %v", Probe{&renders});
  log.SetLevel(LogLevel::kDebug);
  log.Debug("verbose %t", true);
  // Three lines carried a Probe but one was written, so the two dropped ones never reached
  // FormatText.
  EXPECT_EQ(renders, 1);
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_THAT(out.lines[0], testing::EndsWith("[WARNING] shown 1\n"));
  EXPECT_THAT(out.lines[1], testing::EndsWith("[DEBUG] verbose true\n"));
}

TEST(BasekitLogger, PlainLinesHaveNoLevelAndAreAlwaysWritten) {
  Captured out;
  Logger log(LogStyle::kPlain, out.Sink());
  log.SetLevel(LogLevel::kError);
  log.Debug("Cannot create Wirebus communicator : %+v", basekit::Error("no port"));
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_TRUE(StampThen(out.lines[0], "Cannot create Wirebus communicator : no port\n")) << out.lines[0];
}

TEST(BasekitLogger, FatalEndsTheProcessWithStatusOne) {
  // Raising the level to kFatal must not silence the message itself.
  EXPECT_EXIT(
      {
        Logger log;
        log.SetLevel(LogLevel::kFatal);
        log.Fatal("Cannot create gRPC server : %+v", basekit::Error("port in use"));
      },
      testing::ExitedWithCode(1), R"(\[FATAL\] Cannot create gRPC server : port in use)");
  // The digit before the space is the last one of the stamp, which proves that no level tag stands
  // between stamp and text.
  EXPECT_EXIT(Logger(LogStyle::kPlain).Fatal("plain %s", "stop"), testing::ExitedWithCode(1), "[0-9] plain stop\n");
}

TEST(BasekitLogger, ConcurrentLinesStayWhole) {
  Captured out;
  Logger log(LogStyle::kLeveled, out.Sink());
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 4; ++t) {
    // The task number is captured by value because the loop changes t while earlier threads run.
    tasks.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Info("task %d line %d of a fairly long text", t, i);
    });
  }
  // Destroying a jthread joins it, so afterwards the lines can be read without a lock.
  tasks.clear();
  ASSERT_EQ(out.lines.size(), 800u);
  // Holds the next line number expected from each task. Tasks may interleave, but the lines of one
  // task must arrive in order.
  int found[4] = {};
  for (const auto& line : out.lines) {
    const std::size_t task = line.find("[INFO] task ");
    ASSERT_NE(task, std::string::npos) << line;
    // The searched text is 12 characters long, so the task digit follows at that offset.
    const int t = line[task + 12] - '0';
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_TRUE(StampThen(line, "[INFO] task " + std::to_string(t) + " line " + std::to_string(found[t]++) +
                                    " of a fairly long text\n"))
        << line;
  }
}

}  // namespace
