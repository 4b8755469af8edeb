#include "peers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "host_status.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "simhal/simhal.h"
#include "standins/btwarden.h"
#include "standins/button.h"
#include "standins/healthdoc.h"
#include "standins/netkeeper.h"
#include "standins/netwarden.h"
#include "standins/peerscout.h"
#include "standins/timetabler.h"
#include "standins/tuneplay.h"
#include "standins/upkeeper.h"

namespace simpeers {

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool version = false;
  // A key for which the address table gives no value leaves the option's default empty instead of
  // ending the parse.
  auto fixed = [](const char* key) { return rpc::Address(key).value_or(""); };
  basekit::OptionSet set(argc > 0 ? argv[0] : "simpeers");
  set.String("dsp", &options.dsp, fixed("DSP"), "listen address of simhal, the hardware daemon");
  set.String("tuneplay", &options.tuneplay, fixed("TUNEPLAY"), "listen address of the media player");
  set.String("healthdoc", &options.healthdoc, fixed("HEALTHDOC"), "listen address of the diagnostics daemon");
  set.Int("load-interval", &options.load_interval, 2000,
          "milliseconds between the diagnostics daemon's status samples of this machine (0: none)");
  set.String("upkeeper", &options.upkeeper, fixed("UPKEEPER"), "listen address of the update daemon");
  set.String("buttons", &options.buttons, fixed("BUTTONS"), "listen address of the button service");
  set.String("netwarden", &options.netwarden, fixed("NETWARDEN"), "listen address of the network management daemon");
  set.String("timetabler", &options.timetabler, "",
             "listen address of the scheduler's stand-in (empty: none, the real scheduler runs at its address)");
  set.String("netkeeper", &options.netkeeper, "",
             "listen address of the network manager's stand-in, such as 60066 (empty: none, the real one serves)");
  set.String("bluetooth", &options.bluetooth, "",
             "listen address of the Bluetooth manager's stand-in, such as 60000 (empty: none, the real one serves)");
  set.String("peerscout", &options.peerscout, "",
             "listen address of the discovery service's stand-in, such as 4569 (empty: none, the real one serves)");
  set.String("notification", &options.notification, fixed("NOTIFICATION"),
             "notification service that simhal sends \"Power\" and \"dsp\" notifications to (empty: none)");
  set.String("control", &options.control, "", "simhal's control file of faults and meter levels");
  set.String("calllog", &options.call_log, "", "file that simhal appends every call to, one JSON line each");
  set.Int("autosend-interval", &options.autosend_interval, 100, "simhal's autosend interval in milliseconds");
  set.Int("calibration-delay", &options.calibration_delay, 3000, "duration of simhal's impedance calibration in milliseconds");
  set.Bool("verbose", &options.verbose, false, "log every call to simhal");
  set.Bool("v", &version, false, "print the version and exit");
  set.ParseOrExit(argc, argv);
  // The flag is looked at only after the whole line has parsed, so a bad option next to -v still
  // ends as a bad command line.
  if (version) {
    std::puts("simpeers 0.1.0");
    std::exit(0);
  }
  return options;
}

namespace {

// Pushes a sample of this machine's load on the stand-in's status stream every `interval`.
std::jthread SampleHostStatus(standins::Healthdoc& healthdoc, std::chrono::milliseconds interval) {
  return std::jthread([&healthdoc, interval](std::stop_token stop) {
    // The counters behind the CPU loads belong to this thread alone and need no lock.
    HostStatus host;
    basekit::RealClock clock;
    // The body runs before the first sleep, so a sample goes out at once and not only after a full
    // interval.
    do {
      healthdoc.PushStatus(host.Sample());
    } while (clock.SleepFor(interval, stop));
  });
}

}  // namespace

// Declared in the order of start; they stop in the reverse order.
struct Peers::Running {
  std::unique_ptr<simhal::SimHal> hal;
  // Optionals stay empty for peers that were not asked for and let the others be built in place:
  // Btwarden and Button, for example, hold a mutex and cannot be moved in.
  std::optional<standins::Tuneplay> tuneplay;
  std::optional<standins::Healthdoc> healthdoc;
  std::jthread load_samples;  // stops before the stand-in it pushes to
  std::optional<standins::Upkeeper> upkeeper;
  std::optional<standins::Button> buttons;
  std::optional<standins::Netwarden> netwarden;
  std::optional<standins::Timetabler> timetabler;
  std::optional<standins::Netkeeper> netkeeper;
  std::optional<standins::Btwarden> bluetooth;
  std::optional<standins::Peerscout> peerscout;
};

Peers::Peers() : running_(std::make_unique<Running>()) {}

// Defaulted here and not in the header, because the unique_ptr can delete a Running only where
// that type is complete.
Peers::~Peers() = default;

basekit::Result<std::unique_ptr<Peers>> Peers::Start(const Options& options, basekit::Logger& log) {
  // The constructor is private, which rules out make_unique. From here on this pointer owns all
  // that is started, so each early return below also stops it.
  std::unique_ptr<Peers> peers(new Peers());
  Running& running = *peers->running_;

  auto hal = simhal::SimHal::Start({
      .address = rpc::ListenAddress(options.dsp),
      .notification_address = options.notification,
      .autosend_interval = std::chrono::milliseconds(options.autosend_interval),
      .calibration_delay = std::chrono::milliseconds(options.calibration_delay),
      .control_file = options.control,
      .call_log_file = options.call_log,
      .log = &log,
  });
  if (!hal) return basekit::Fail(hal.error());
  running.hal = std::move(*hal);
  // The address is read back from the running server, because the option may have asked for port
  // 0. The order of these entries is the order of the lines that main prints.
  peers->listening_.push_back({"simhal", running.hal->Address()});

  // A stand-in that cannot listen throws; its message is the error's text.
  try {
    running.tuneplay.emplace(rpc::ListenAddress(options.tuneplay));
    peers->listening_.push_back({"tuneplay", running.tuneplay->Address()});
    running.healthdoc.emplace(rpc::ListenAddress(options.healthdoc));
    peers->listening_.push_back({"healthdoc", running.healthdoc->Address()});
    if (options.load_interval > 0) {
      running.load_samples = SampleHostStatus(*running.healthdoc, std::chrono::milliseconds(options.load_interval));
    }
    running.upkeeper.emplace(rpc::ListenAddress(options.upkeeper));
    peers->listening_.push_back({"upkeeper", running.upkeeper->Address()});
    running.buttons.emplace(rpc::ListenAddress(options.buttons));
    peers->listening_.push_back({"button", running.buttons->Address()});
    running.netwarden.emplace(rpc::ListenAddress(options.netwarden));
    peers->listening_.push_back({"netwarden", running.netwarden->Address()});
    if (!options.timetabler.empty()) {
      running.timetabler.emplace(rpc::ListenAddress(options.timetabler));
      peers->listening_.push_back({"timetabler", running.timetabler->Address()});
    }
    if (!options.netkeeper.empty()) {
      running.netkeeper.emplace(rpc::ListenAddress(options.netkeeper));
      peers->listening_.push_back({"netkeeper", running.netkeeper->Address()});
    }
    if (!options.bluetooth.empty()) {
      running.bluetooth.emplace(rpc::ListenAddress(options.bluetooth));
      peers->listening_.push_back({"btwarden", running.bluetooth->Address()});
    }
    if (!options.peerscout.empty()) {
      running.peerscout.emplace(rpc::ListenAddress(options.peerscout));
      peers->listening_.push_back({"peerscout", running.peerscout->Address()});
    }
  } catch (const std::exception& error) {
    return basekit::Fail(error.what());
  }
  return peers;
}

int Peers::Run() {
  // simhal's server catches the stop signals for the whole process; the stand-ins stop after it.
  const int signal = running_->hal->Run();
  running_.reset();
  return signal;
}

}  // namespace simpeers
