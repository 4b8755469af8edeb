#pragma once
// The streamer's one logging function. A message that passes the filter becomes one coloured line on
// standard output, "<colour>2024-03-05 14:07:09 - <text><reset>\n", and at the higher filter settings
// also one journal entry. Every text starts with its caller's location, "Connect:42 - ", which the
// NDI_LOG macro adds.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "basekit/clock.h"

namespace ndirelay {

// The values are fixed: the filter compares them as numbers.
enum class LogLevel : int { ERROR = 1, WARNING = 2, INFO = 3, DEBUG = 4 };

class Logger {
 public:
  // Receives the bytes of one printed line, line end included.
  using Output = std::function<void(std::string_view bytes)>;
  // Receives one journal entry: its syslog priority and the text alone.
  using Journal = std::function<void(int priority, const std::string& text)>;

  // The wall time of each printed line comes from the clock; output and journal are the process's
  // standard output and the system journal unless a test gives its own.
  explicit Logger(basekit::Clock& clock, Output output = StandardOutput, Journal journal = SystemJournal);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void log(LogLevel level, const std::string& text);

  // True when a message of this level is printed under the current filter.
  bool passes(LogLevel level) const;

  // The filter (option -ll). 0 prints every level, 1 up to info, 2 errors and warnings, 3 errors
  // only and every other value up to info; above 2 each printed message also goes to the journal.
  std::atomic<std::int32_t> logLevel{2};

  static void StandardOutput(std::string_view bytes);
  static void SystemJournal(int priority, const std::string& text);

 private:
  basekit::Clock& clock_;
  Output output_;
  Journal journal_;
};

// "function:line - ", the location every log text begins with.
std::string LogPrefix(std::string_view function, int line);

// The framed block of the state dumps: a line feed, a rule of 72 "=", a line feed, each line with its
// line feed, the rule and a line feed.
std::string Block(std::initializer_list<std::string_view> lines);

// A flag as the blocks print it, "1" or "0".
inline std::string_view Digit(bool flag) { return flag ? "1" : "0"; }

}  // namespace ndirelay

// Logs `text` behind the location of the statement: the bare name of the enclosing function (a
// destructor reads "~FileHandler") and the source line. The text is built only when it will be printed.
#define NDI_LOG(logger, level, text) NDI_LOG_AS(logger, __func__, level, text)

// The same, naming the function the message belongs to: the start-up and the main loop log as "main".
#define NDI_LOG_AS(logger, function, level, text)                                     \
  do {                                                                                \
    ::ndirelay::Logger& ndi_log_logger_ = (logger);                                   \
    if (ndi_log_logger_.passes(level))                                                \
      ndi_log_logger_.log((level), ::ndirelay::LogPrefix(function, __LINE__) + (text)); \
  } while (false)
