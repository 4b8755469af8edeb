/*
 * Fills ProgramOptions from the command line, with each default given beside its flag, and answers
 * the version request itself.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basekit/options.h"
#include "rpc/dial.h"

namespace simhal {

ProgramOptions ParseOptions(int argc, char** argv) {
  ProgramOptions options;
  bool version = false;
  // An empty argument vector holds no program name, so a fixed one is used.
  basekit::OptionSet set(argc > 0 ? argv[0] : "simhal");
  set.String("port", &options.port, "60060", "grpc server's port (a bare port listens on 127.0.0.1)");
  set.String("scheme", &options.scheme, "", "DSP scheme file (default: the built-in fixture)");
  set.String("presets", &options.presets, "", "factory presets file (default: the built-in fixture)");
  // The default comes from rpc::Address and is empty when that has none; the flag on the command
  // line overrides it.
  set.String("notification", &options.notification, rpc::Address("NOTIFICATION").value_or(""),
             "notification service address for \"Power\" and \"dsp\" notifications (empty: none sent)");
  set.Int("autosend-interval", &options.autosend_interval, 100, "autosend interval in milliseconds");
  set.Int("status-interval", &options.status_interval, 1000, "channel-state stream interval in milliseconds");
  set.Int("calibration-delay", &options.calibration_delay, 3000, "duration of an impedance calibration in milliseconds");
  set.String("control", &options.control, "", "control file of faults and meter levels, re-read when it changes");
  set.String("calllog", &options.call_log, "", "file that every call is appended to, one JSON line each");
  set.Bool("verbose", &options.verbose, false, "log every call");
  set.Bool("v", &version, false, "print the version and exit");
  set.ParseOrExit(argc, argv);
  // Looked at only after the whole line has been parsed, so a bad flag beside -v ends the program
  // with the parse error instead.
  if (version) {
    std::puts("simhal 0.1.0");
    std::exit(0);
  }
  return options;
}

}  // namespace simhal
