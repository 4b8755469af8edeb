#pragma once
// Captures what the tool logs, without the date and time in front of each line.

#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"

namespace fwprime::testhelp {

class LogLines {
 public:
  explicit LogLines(basekit::LogStyle style)
      : logger_(style, [this](std::string_view line) { lines_.push_back(WithoutStamp(line)); }) {}

  basekit::Logger& Logger() { return logger_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  // "2006/01/02 15:04:05 " and the line end.
  static std::string WithoutStamp(std::string_view line) {
    line.remove_prefix(std::min<std::size_t>(20, line.size()));
    if (line.ends_with('\n')) line.remove_suffix(1);
    return std::string(line);
  }

  std::vector<std::string> lines_;
  basekit::Logger logger_;
};

}  // namespace fwprime::testhelp
