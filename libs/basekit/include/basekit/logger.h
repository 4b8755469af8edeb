#pragma once
// The process's logger. Lines go to standard error, each with the local date and time:
//   leveled: "2006/01/02 15:04:05 [WARNING] Empty file groups.json"
//   plain:   "2006/01/02 15:04:05 Empty file groups.json"
// A leveled logger writes the lines at or above its level (info unless set); a plain logger has no
// levels and writes every line. Messages take the format verbs of basekit::Format, and are only
// formatted when they will be written. A line end is added when the text lacks one. Fatal writes its
// line and ends the process with status 1, whatever the style.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "basekit/format.h"

namespace basekit {

enum class LogLevel { kFatal, kError, kWarning, kInfo, kDebug };

enum class LogStyle { kLeveled, kPlain };

class Logger {
 public:
  // Receives each whole line, line end included. Tests capture lines with one.
  using Sink = std::function<void(std::string_view line)>;

  explicit Logger(LogStyle style = LogStyle::kLeveled, Sink sink = {});
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(LogLevel level) { level_.store(level, std::memory_order_relaxed); }
  LogLevel Level() const { return level_.load(std::memory_order_relaxed); }
  bool Enabled(LogLevel level) const { return style_ == LogStyle::kPlain || level <= Level(); }

  template <class... Args>
  [[noreturn]] void Fatal(std::string_view format, const Args&... args) {
    Write(LogLevel::kFatal, Format(format, args...));
    Exit();
  }
  template <class... Args>
  void Error(std::string_view format, const Args&... args) {
    if (Enabled(LogLevel::kError)) Write(LogLevel::kError, Format(format, args...));
  }
  template <class... Args>
  void Warning(std::string_view format, const Args&... args) {
    if (Enabled(LogLevel::kWarning)) Write(LogLevel::kWarning, Format(format, args...));
  }
  template <class... Args>
  void Info(std::string_view format, const Args&... args) {
    if (Enabled(LogLevel::kInfo)) Write(LogLevel::kInfo, Format(format, args...));
  }
  template <class... Args>
  void Debug(std::string_view format, const Args&... args) {
    if (Enabled(LogLevel::kDebug)) Write(LogLevel::kDebug, Format(format, args...));
  }

  // Writes one already formatted line, if the level is enabled.
  void Write(LogLevel level, std::string_view text);

 private:
  [[noreturn]] static void Exit();

  const LogStyle style_;
  std::atomic<LogLevel> level_{LogLevel::kInfo};
  std::mutex mutex_;  // keeps lines whole and in order when tasks log at once
  Sink sink_;
};

}  // namespace basekit
