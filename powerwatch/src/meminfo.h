#pragma once
// The board's memory figures from /proc/meminfo, and the memory state the watchdog keeps.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace powerwatch {

// The name before the colon of each line ("MemTotal") to its number, in the file's unit (kB).
using MemoryFigures = std::map<std::string, std::uint64_t, std::less<>>;

// A figure the file lacks reads as 0.
std::uint64_t Figure(const MemoryFigures& figures, std::string_view name);

struct MeminfoRead {
  MemoryFigures figures;       // what was read, also when the reading failed half way
  basekit::Result<void> status;
};

// Reads the figures of `text`, line by line: a line without ":" is skipped; after the first ":" and
// any blanks comes one decimal number (the unit after it is not read). A line whose number cannot be
// read ends the reading with an error.
MeminfoRead ParseMeminfo(std::string_view text);
// The same for the file at `path`; a file that cannot be opened gives its error and no figures.
MeminfoRead ReadMeminfo(const std::string& path);

// The total at start, the available memory of the last check, and the limit in percent.
class MemoryStatus {
 public:
  // Reads the figures once; when they cannot be read, logs "error reading meminfo: ..." and starts
  // with a total and an available memory of 0.
  MemoryStatus(const std::string& meminfo_path, int limit_percent, basekit::Logger& log);

  std::uint64_t Total() const;
  std::uint64_t Avail() const;
  int LimitPerc() const { return limit_percent_; }

  void Update(std::uint64_t available);
  // When the figures were unreadable at start, the first total read later stands in for it.
  void SetTotalIfUnknown(std::uint64_t total);

 private:
  mutable std::mutex mutex_;
  std::uint64_t total_ = 0;
  std::uint64_t avail_ = 0;
  const int limit_percent_;
};

}  // namespace powerwatch
