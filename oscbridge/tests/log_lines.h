/*
 * The sink and Count take the same mutex, so a test can count lines while other threads log.
 */
#pragma once
// A logger at debug level whose lines the test reads back.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"

namespace oscbridge::testing {

class LogLines {
 public:
  LogLines() { log.SetLevel(basekit::LogLevel::kDebug); }
  int Count(std::string_view text) const {
    std::lock_guard guard(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;

 public:
  // Declared after the mutex and the lines, so it is destroyed before them and its sink never
  // touches a dead member.
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard guard(mutex_);
                        lines_.emplace_back(line);
                      }};
};

}  // namespace oscbridge::testing
