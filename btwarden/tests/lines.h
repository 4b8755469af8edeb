#pragma once
// A logger whose lines a test reads.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"

namespace btwarden::testing {

// Every log line, for the texts a test looks for and the PIN none may hold.
class Lines {
 public:
  Lines() { log.SetLevel(basekit::LogLevel::kDebug); }
  bool Holds(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : all_) {
      if (line.find(text) != line.npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    all_.clear();
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    return all_;
  }

  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard lock(mutex_);
                        all_.emplace_back(line);
                      }};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> all_;
};

}  // namespace btwarden::testing
