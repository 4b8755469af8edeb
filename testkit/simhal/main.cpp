// simhal: the simulated hardware daemon for tests and the development stack.
#include <chrono>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "options.h"
#include "rpc/server.h"
#include "simhal/simhal.h"

namespace {

// Counts on Fatal not returning: the dereference below is valid only when the read succeeded.
std::string ReadFile(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) log.Fatal("Cannot read %s : %v", path, text.error());
  return *text;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = simhal::ParseOptions(argc, argv);
  basekit::Logger log;
  if (options.verbose) log.SetLevel(basekit::LogLevel::kDebug);
  // An empty scheme or presets path passes empty text, which selects the built-in fixtures. The
  // simulator keeps a bare pointer to the logger, so the logger is declared first: locals are
  // destroyed in reverse order, and it outlives the simulator.
  auto hal = simhal::SimHal::Start({
      .address = rpc::ListenAddress(options.port),
      .scheme_json = options.scheme.empty() ? "" : ReadFile(options.scheme, log),
      .presets_json = options.presets.empty() ? "" : ReadFile(options.presets, log),
      .notification_address = options.notification,
      .autosend_interval = std::chrono::milliseconds(options.autosend_interval),
      .status_interval = std::chrono::milliseconds(options.status_interval),
      .calibration_delay = std::chrono::milliseconds(options.calibration_delay),
      .control_file = options.control,
      .call_log_file = options.call_log,
      .log = &log,
  });
  if (!hal) log.Fatal("%v", hal.error());
  log.Info("simhal serving on %s", (*hal)->Address());
  (*hal)->Run();
  // The signal number from Run is dropped, so a stop by SIGINT or SIGTERM still exits with 0.
  return 0;
}
