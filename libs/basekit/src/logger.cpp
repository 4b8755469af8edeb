#include "basekit/logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace basekit {
namespace {

void WriteToStandardError(std::string_view line) {
  // One write call per line, so that lines of other processes sharing the stream do not cut into it.
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string_view Tag(LogLevel level) {
  switch (level) {
    case LogLevel::kFatal: return "[FATAL] ";
    case LogLevel::kError: return "[ERROR] ";
    case LogLevel::kWarning: return "[WARNING] ";
    case LogLevel::kInfo: return "[INFO] ";
    case LogLevel::kDebug: return "[DEBUG] ";
  }
  return "";
}

}  // namespace

Logger::Logger(LogStyle style, Sink sink)
    : style_(style), sink_(sink ? std::move(sink) : Sink(WriteToStandardError)) {}

void Logger::Write(LogLevel level, std::string_view text) {
  if (level != LogLevel::kFatal && !Enabled(level)) return;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const std::size_t stamp_size = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, stamp_size);
  if (style_ == LogStyle::kLeveled) line += Tag(level);
  line += text;
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(mutex_);
  sink_(line);
}

void Logger::Exit() {
  // _Exit rather than exit: other tasks may still run, and static destructors must not pull their
  // objects away under them.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace basekit
