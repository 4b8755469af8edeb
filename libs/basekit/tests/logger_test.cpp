#include "basekit/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

namespace {

using basekit::LogLevel;
using basekit::Logger;
using basekit::LogStyle;

struct Captured {
  std::vector<std::string> lines;
  Logger::Sink Sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

const std::string kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

bool Matches(const std::string& line, const std::string& pattern) {
  return std::regex_match(line, std::regex(pattern));
}

TEST(BasekitLogger, LeveledLinesCarryDateTimeAndLevel) {
  Captured out;
  Logger log(LogStyle::kLeveled, out.Sink());
  log.Info("Starting gRPC server on port %s", "5000");
  log.Warning("Empty file %s\n", "groups.json");  // a line end in the text is not doubled
  log.Error("Cannot read file %s : %+v", "/x", basekit::Error("open /x: no such file or directory"));
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_TRUE(Matches(out.lines[0], kStamp + R"(\[INFO\] Starting gRPC server on port 5000\n)")) << out.lines[0];
  EXPECT_TRUE(Matches(out.lines[1], kStamp + R"(\[WARNING\] Empty file groups.json\n)")) << out.lines[1];
  EXPECT_THAT(out.lines[2], testing::EndsWith("[ERROR] Cannot read file /x : open /x: no such file or directory\n"));
}

// Counts its renderings, to show that a line below the level is never formatted.
struct Probe {
  int* renders;
};
std::string FormatText(const Probe& probe) { return std::to_string(++*probe.renders); }

TEST(BasekitLogger, LevelFiltersAndSkipsFormatting) {
  Captured out;
  Logger log(LogStyle::kLeveled, out.Sink());
  int renders = 0;
  log.Debug("hidden %v", Probe{&renders});
  log.SetLevel(LogLevel::kWarning);
  log.Info("hidden too %v", Probe{&renders});
  log.Warning("shown %v", Probe{&renders});
  log.SetLevel(LogLevel::kDebug);
  log.Debug("verbose %t", true);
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
  EXPECT_TRUE(Matches(out.lines[0], kStamp + "Cannot create Wirebus communicator : no port\n")) << out.lines[0];
}

TEST(BasekitLogger, FatalEndsTheProcessWithStatusOne) {
  EXPECT_EXIT(
      {
        Logger log;
        log.SetLevel(LogLevel::kFatal);
        log.Fatal("Cannot create gRPC server : %+v", basekit::Error("port in use"));
      },
      testing::ExitedWithCode(1), R"(\[FATAL\] Cannot create gRPC server : port in use)");
  EXPECT_EXIT(Logger(LogStyle::kPlain).Fatal("plain %s", "stop"), testing::ExitedWithCode(1), "[0-9] plain stop\n");
}

TEST(BasekitLogger, ConcurrentLinesStayWhole) {
  Captured out;
  Logger log(LogStyle::kLeveled, out.Sink());
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Info("task %d line %d of a fairly long text", t, i);
    });
  }
  tasks.clear();
  ASSERT_EQ(out.lines.size(), 800u);
  const std::regex whole(kStamp + R"(\[INFO\] task \d line \d+ of a fairly long text\n)");
  for (const auto& line : out.lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
