#pragma once
// A logger whose lines the test can read and wait for.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"

namespace confhub::testing {

class CapturedLog {
 public:
  CapturedLog() : logger_(basekit::LogStyle::kLeveled, [this](std::string_view line) { Add(line); }) {
    logger_.SetLevel(basekit::LogLevel::kDebug);
  }

  basekit::Logger& Logger() { return logger_; }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // True once a line holding `part` has been written, waiting at most `timeout` for it.
  bool WaitFor(std::string_view part, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, timeout, [&] { return CountLocked(part) > 0; });
  }

  std::size_t Count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return CountLocked(part);
  }

  // The lines with the date and time taken off: "[WARNING] Empty file player".
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const std::string& line : Lines()) {
      const std::size_t tag = line.find('[');
      std::string message = tag == std::string::npos ? line : line.substr(tag);
      if (!message.empty() && message.back() == '\n') message.pop_back();
      messages.push_back(std::move(message));
    }
    return messages;
  }

 private:
  void Add(std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    }
    added_.notify_all();
  }

  std::size_t CountLocked(std::string_view part) const {
    std::size_t count = 0;
    for (const std::string& line : lines_) count += line.find(part) != std::string::npos;
    return count;
  }

  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
  basekit::Logger logger_;
};

}  // namespace confhub::testing
