/*
 * Parses "name: number" lines into a map and keeps the total and available memory for tasks that
 * run at the same time. The constructor takes the first figures from the file; later ones come in
 * through Update and SetTotalIfUnknown, and a mutex guards both values.
 */
#include "src/meminfo.h"

#include <charconv>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"

namespace powerwatch {

// The map's transparent comparison lets a string_view be looked up without building a string. A
// result of 0 can mean a missing name or a real 0.
std::uint64_t Figure(const MemoryFigures& figures, std::string_view name) {
  const auto found = figures.find(name);
  return found == figures.end() ? 0 : found->second;
}

// "MemAvailable:   2048 kB" is stored as "MemAvailable" with 2048. If a name occurs twice, the
// later line wins.
MeminfoRead ParseMeminfo(std::string_view text) {
  MeminfoRead read;
  for (const std::string& line : basekit::Split(text, "\n")) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(colon + 1);
    // find_first_not_of gives npos when nothing but blanks follows the colon; the min limits that
    // to the length, since removing more than the view holds is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    // from_chars fails on a missing digit, on a minus sign and on a number too large for 64 bits;
    // each ends the parsing.
    std::uint64_t number = 0;
    // The number ends where its digits end; the unit after it is not read.
    if (std::from_chars(rest.data(), rest.data() + rest.size(), number).ec != std::errc()) {
      const auto word = rest.substr(0, std::min(rest.find_first_of(" \t\r"), rest.size()));
      read.status = basekit::Fail(basekit::Format("strconv.ParseUint: parsing %q: invalid syntax", word));
      return read;
    }
    read.figures[line.substr(0, colon)] = number;
  }
  return read;
}

MeminfoRead ReadMeminfo(const std::string& path) {
  auto text = basekit::ReadFile(path);
  if (!text) return {.figures = {}, .status = basekit::Fail(text.error())};
  return ParseMeminfo(*text);
}

// Needs no lock, as no other task can reach the object yet.
MemoryStatus::MemoryStatus(const std::string& meminfo_path, int limit_percent, basekit::Logger& log)
    : limit_percent_(limit_percent) {
  const MeminfoRead read = ReadMeminfo(meminfo_path);
  if (!read.status) {
    log.Error("error reading meminfo: %+v", read.status.error());
    return;
  }
  total_ = Figure(read.figures, "MemTotal");
  avail_ = Figure(read.figures, "MemAvailable");
}

std::uint64_t MemoryStatus::Total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::uint64_t MemoryStatus::Avail() const {
  std::lock_guard lock(mutex_);
  return avail_;
}

void MemoryStatus::Update(std::uint64_t available) {
  std::lock_guard lock(mutex_);
  avail_ = available;
}

void MemoryStatus::SetTotalIfUnknown(std::uint64_t total) {
  std::lock_guard lock(mutex_);
  // Test and assignment share one lock, so of two tasks only the first to bring a nonzero total
  // sets it.
  if (total_ == 0) total_ = total;
}

}  // namespace powerwatch
