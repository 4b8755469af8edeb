/*
 * Reads process figures from /proc by parsing its text, with -1 for a missing file.
 */
#include "progtest/proc.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace progtest {

long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself contain spaces or parentheses, as in "7 (a) b) S", so the last ")" ends
  // it.
  const std::size_t name_end = all.rfind(')');
  if (name_end == std::string::npos || name_end + 2 > all.size()) return -1;
  std::istringstream rest(all.substr(name_end + 2));
  std::string skip;
  // Skips fields 3 to 13, leaving utime and stime next.
  for (int i = 0; i < 11; ++i) rest >> skip;
  long utime = 0, stime = 0;
  if (!(rest >> utime >> stime)) return -1;
  return utime + stime;
}

long SmapsKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  // The colon keeps "Pss" from matching "Pss_Anon:".
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  return -1;
}

}  // namespace progtest
