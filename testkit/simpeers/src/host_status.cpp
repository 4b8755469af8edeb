/*
 * Builds one status message from /proc/meminfo, /proc/stat and statvfs on the root directory. A
 * CPU's load is the difference between two readings of counters that only grow in total, so the
 * object keeps the counters of its last call and each call replaces them. Nothing here locks, so
 * one thread has to own an object.
 */
#include "host_status.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace simpeers {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Caps the value at 2147483647, so that a larger one does not turn negative in the cast.
std::int32_t Clamped(std::uint64_t value) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

healthdocproto::SystemStatusNotification HostStatus::Sample() {
  healthdocproto::SystemStatusNotification sample;

  std::ifstream meminfo("/proc/meminfo");
  std::uint64_t total_kib = 0, available_kib = 0;
  for (std::string name; meminfo >> name;) {
    std::uint64_t kib = 0;
    meminfo >> kib;
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (name == "MemTotal:") total_kib = kib;
    if (name == "MemAvailable:") available_kib = kib;
  }
  sample.set_memtotal(Clamped(total_kib / 1024));
  sample.set_memavailable(Clamped(available_kib / 1024));
  sample.set_memused(Clamped((total_kib - std::min(available_kib, total_kib)) / 1024));

  // "cpuN user nice system idle iowait irq softirq steal ...": idle and iowait are not busy.
  std::ifstream stat("/proc/stat");
  std::vector<CpuTimes> now;
  for (std::string line; std::getline(stat, line);) {
    // Skips the summary line, where a space follows "cpu", and keeps "cpu0", "cpu1" and so on.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] == ' ') continue;
    std::istringstream fields(line.substr(line.find(' ')));
    CpuTimes times;
    std::uint64_t value = 0;
    for (int field = 0; fields >> value; ++field) {
      times.total += value;
      if (field != 3 && field != 4) times.busy += value;
    }
    now.push_back(times);
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const CpuTimes before = i < last_.size() ? last_[i] : CpuTimes{};
    const std::uint64_t total = now[i].total - before.total;
    // With total up by 200 ticks and busy by 50 the load is 25; with no tick since the last sample
    // it is 0, not a division by zero.
    sample.add_cpu(total == 0 ? 0.0f : 100.0f * static_cast<float>(now[i].busy - before.busy) / total);
  }
  last_ = std::move(now);

  struct statvfs disk {};
  if (::statvfs("/", &disk) == 0) {
    sample.set_disktotal(Clamped(disk.f_blocks * disk.f_frsize / kMiB));
    sample.set_diskused(Clamped((disk.f_blocks - disk.f_bfree) * disk.f_frsize / kMiB));
    sample.set_diskavailable(Clamped(disk.f_bavail * disk.f_frsize / kMiB));
  }
  return sample;
}

}  // namespace simpeers
