#include "src/watchdog.h"

#include <cstdlib>
#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/process.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;

// A listing takes well under a second; one that hangs must not keep the reboot from happening.
constexpr auto kTopTimeLimit = 60s;

}  // namespace

MemoryWatchdog::MemoryWatchdog(WatchdogSettings settings, MemoryStatus& memory, std::function<bool()> module_on,
                               basekit::Logger& log, basekit::Clock& clock)
    : settings_(std::move(settings)), memory_(memory), module_on_(std::move(module_on)), log_(log), clock_(clock) {}

MemoryWatchdog::~MemoryWatchdog() { Stop(); }

void MemoryWatchdog::Start() {
  task_ = std::jthread([this](std::stop_token stop) { MemoryRoutine(std::move(stop)); });
}

void MemoryWatchdog::Stop() {
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

void MemoryWatchdog::MemoryRoutine(std::stop_token stop) {
  log_.Info("started MemoryRoutine ...");
  for (auto next = clock_.Now() + settings_.poll; clock_.SleepUntil(next, stop); next += settings_.poll) {
    Check();
    // Checks missed while one ran long are dropped, not made in a burst.
    if (const auto now = clock_.Now(); next + settings_.poll <= now) next = now;
  }
}

void MemoryWatchdog::Check() {
  const MeminfoRead read = ReadMeminfo(settings_.meminfo);
  if (!read.status) {
    log_.Error("error reading meminfo : %+v", read.status.error());
    return;
  }
  const std::uint64_t total = Figure(read.figures, "MemTotal");
  const std::uint64_t available = Figure(read.figures, "MemAvailable");
  memory_.Update(available);
  // The percent is taken of the total read at start; when that could not be read, of the first
  // total read since.
  memory_.SetTotalIfUnknown(total);
  const std::uint64_t start_total = memory_.Total();
  if (start_total == 0) return;  // nothing to take a percent of
  const std::uint64_t percent = available * 100 / start_total;
  log_.Debug("total memory : %d | available memory : %d | available percent : %d%%", total, available, percent);
  const int limit = memory_.LimitPerc();
  if (limit < 0 || percent >= static_cast<std::uint64_t>(limit) || module_on_()) return;

  log_.Error("available memory is too low : minimum is %d%%, current is %d%%", limit, percent);
  auto listing = basekit::Run({settings_.top, "-b", "-n", "1"}, {.time_limit = kTopTimeLimit});
  if (listing && listing->Status()) {
    log_.Info("dump memory : %s", settings_.memdump);
    // The dump helps find the culprit later; the reboot matters more than a failed dump.
    [[maybe_unused]] auto written = basekit::Write(settings_.memdump, listing->out);
  }
  if (auto rebooted = Reboot(); !rebooted) log_.Error("error rebooting : %+v", rebooted.error());
}

basekit::Result<void> MemoryWatchdog::Reboot() {
  if (auto allowed = RebootProgramAllowed(settings_.reboot); !allowed) return allowed;
  auto run = basekit::Run({settings_.reboot});
  if (!run) return basekit::Fail(run.error());
  return run->Status();
}

}  // namespace powerwatch
