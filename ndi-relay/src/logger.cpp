/*
 * Turns a message into one coloured, time-stamped line for the output function and, at high filter
 * settings, an entry for the journal function. The NDI_LOG macros ask passes() first so that
 * rejected text is never built, and log() tests the level again for direct callers.
 */
#include "src/logger.h"

#include <systemd/sd-journal.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ndirelay {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

// The highest level printed under a filter setting.
int HighestPrinted(std::int32_t filter) {
  // Levels grow with detail while filter settings 0 to 3 reduce it: at 2 the result is 2, so
  // WARNING (2) passes and INFO (3) does not.
  switch (filter) {
    case 0: return 4;
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 3;
  }
}

std::string_view Colour(LogLevel level) {
  switch (level) {
    case LogLevel::ERROR: return "\x1b[31m";
    case LogLevel::WARNING: return "\x1b[33m";
    case LogLevel::INFO: return "\x1b[32m";
    default: return kReset;
  }
}

int JournalPriority(LogLevel level) {
  switch (level) {
    case LogLevel::ERROR: return 3;
    case LogLevel::WARNING: return 4;
    case LogLevel::INFO: return 6;
    default: return 7;
  }
}

// "2024-03-05 14:07:09" in the system's time zone.
std::string LocalTime(basekit::Clock::Wall::time_point now) {
  const std::time_t seconds = basekit::Clock::Wall::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace

Logger::Logger(basekit::Clock& clock, Output output, Journal journal)
    : clock_(clock), output_(std::move(output)), journal_(std::move(journal)) {}

bool Logger::passes(LogLevel level) const {
  return static_cast<int>(level) <= HighestPrinted(logLevel.load());
}

void Logger::log(LogLevel level, const std::string& text) {
  // Read once, so the print and journal decisions below rest on the same setting.
  const std::int32_t filter = logLevel.load();
  if (static_cast<int>(level) > HighestPrinted(filter)) return;

  std::string line;
  line.reserve(text.size() + 40);
  line += Colour(level);
  line += LocalTime(clock_.WallNow());
  line += " - ";
  line += text;
  line += kReset;
  line += '\n';
  output_(line);

  if (filter > 2) journal_(JournalPriority(level), text);
}

void Logger::StandardOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// The entry records this call's own location; the caller's travels in the text.
void Logger::SystemJournal(int priority, const std::string& text) {
// Two steps, because # does not expand its argument: one alone would give the text "__LINE__"
// rather than the number.
#define NDI_STRINGIFY_(x) #x
#define NDI_STRINGIFY(x) NDI_STRINGIFY_(x)
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  sd_journal_print_with_location(priority, "CODE_FILE=" __FILE__, "CODE_LINE=" NDI_STRINGIFY(__LINE__), "log",
                                 "%s", text.c_str());
#undef NDI_STRINGIFY
#undef NDI_STRINGIFY_
}

std::string LogPrefix(std::string_view function, int line) {
  std::string prefix(function);
  prefix += ':';
  prefix += std::to_string(line);
  prefix += " - ";
  return prefix;
}

std::string Block(std::initializer_list<std::string_view> lines) {
  const std::string rule(72, '=');
  // The leading line feed puts the first rule on its own line, below the time and location prefix.
  std::string block = "\n" + rule + "\n";
  for (std::string_view line : lines) {
    block += line;
    block += '\n';
  }
  block += rule + "\n";
  return block;
}

}  // namespace ndirelay
