/*
 * Turns the command line into an Options value. Both entry points declare the same options through
 * one helper and differ in how they end: one hands a parse error back to its caller, the other may
 * end the process.
 */
#include "src/options.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/options.h"

namespace presetsync {
namespace {

// The set keeps pointers into options, so options must stay in place until parsing is done.
void Define(basekit::OptionSet& set, Options& options) {
  set.Bool("help", &options.help, false, "print this help");
  set.String("lower", &options.lower, "/lower/etc/vantrel/factory-presets", "lower overlay folder");
  set.String("upper", &options.upper, "/data/etc-upper/vantrel/factory-presets", "overlay upper folder");
  set.Bool("v", &options.verbose, false, "verbose logging");
}

}  // namespace

basekit::Result<Options> Parse(const std::vector<std::string>& args) {
  Options options;
  basekit::OptionSet set("presetsync");
  Define(set, options);
  if (auto parsed = set.Parse(args); !parsed) return basekit::Fail(parsed.error());
  return options;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "presetsync");
  Define(set, options);
  set.ParseOrExit(argc, argv);
  if (options.help) {
    std::printf("this program iterate over vantrel's factory presets files in 2 folders and compare there revisions\n");
    std::printf("if the rev in lower file is greater than the one in the upper file, it overwrite the upper with the lower\n\n");
    // Flushed so that this text comes before the usage when both streams share one terminal or
    // file.
    std::fflush(stdout);
    std::fputs(set.Usage().c_str(), stderr);
    std::exit(0);
  }
  return options;
}

}  // namespace presetsync
