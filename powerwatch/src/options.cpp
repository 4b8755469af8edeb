/*
 * Builds Options from the command line in three steps: Define binds each flag to a field, the
 * option set parses into those fields, and Finish decides between printing and running. Parse and
 * ParseOptions share Define and Finish and differ in what they do with the outcome: the first
 * returns it, the second prints and exits the process where needed.
 */
#include "src/options.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/format.h"
#include "basekit/options.h"

namespace powerwatch {
namespace {

// Kept apart from Options because these flags only choose what to print and mean nothing to the
// running program.
struct Switches {
  bool version = false;
  bool help = false;
};

// The set keeps the addresses of these fields, so `options` and `switches` must stay where they
// are until parsing is done.
void Define(basekit::OptionSet& set, Options& options, Switches& switches) {
  // A fresh BoardPaths supplies the default paths, so they are written down in the header only.
  // The numeric defaults below do repeat those in Options and have to be changed in both places.
  const BoardPaths board;
  set.String("http", &options.http, "9877", "grpc server's http port");
  set.String("conf", &options.conf, "/etc/vantrel/configurations/limits.json", "configuration file path");
  set.Bool("v", &switches.version, false, "prints current version");
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.Bool("help", &switches.help, false, "print help and exit");
  set.Bool("memcheck", &options.memcheck, false, "if true, memory is checked for excessive use");
  set.Int("mempoll", &options.mempoll, 10, "/proc/meminfo polling interval");
  set.Int("memlimit", &options.memlimit, 30, "memory limit expressed in percent");
  // The board's files and programs stay the defaults; the tests and the development stack use
  // stand-ins.
  set.String("amplifier", &options.paths.amplifier, board.amplifier, "amplifier configuration file path");
  set.String("meminfo", &options.paths.meminfo, board.meminfo, "memory statistics file");
  set.String("top", &options.paths.top, board.top, "process listing program, run for the memory dump");
  set.String("reboot", &options.paths.reboot, board.reboot, "program that unmounts the file systems and reboots");
  set.String("memdump", &options.paths.memdump, board.memdump, "file the process listing is dumped to");
}

// A ticker needs a period: a poll of no minutes would check without pause.
basekit::Result<void> Check(const Options& options) {
  // So -mempoll 0 is refused and -mempoll 1 is the shortest period.
  if (options.mempoll < 1) {
    return basekit::Fail(basekit::Format("invalid value \"%d\" for flag -mempoll: the polling interval must be at least 1 minute",
                                         options.mempoll));
  }
  return {};
}

// The order sets the precedence: version, then help, then the check. "-v -help" prints just the
// version, and "-v -mempoll 0" prints it too instead of failing.
basekit::Result<Parsed> Finish(basekit::OptionSet& set, Parsed parsed, const Switches& switches) {
  if (switches.version) {
    parsed.print = basekit::Format("%s\n", kVersion);
    return parsed;
  }
  if (switches.help) {
    parsed.print = basekit::Format("Version %s\n", kVersion) + set.Usage();
    return parsed;
  }
  if (auto checked = Check(parsed.options); !checked) return basekit::Fail(checked.error());
  return parsed;
}

}  // namespace

basekit::Result<Parsed> Parse(const std::string& program, const std::vector<std::string>& args) {
  Parsed parsed;
  Switches switches;
  basekit::OptionSet set(program);
  Define(set, parsed.options, switches);
  if (auto result = set.Parse(args); !result) return basekit::Fail(result.error());
  // `parsed` may be moved only now that parsing is over, since the set wrote through pointers into
  // it.
  return Finish(set, std::move(parsed), switches);
}

Options ParseOptions(int argc, char** argv) {
  Parsed parsed;
  Switches switches;
  // argc can be 0, in which case argv[0] is a null pointer and cannot serve as the name.
  basekit::OptionSet set(argc > 0 ? argv[0] : "powerwatch");
  Define(set, parsed.options, switches);
  set.ParseOrExit(argc, argv);
  auto finished = Finish(set, std::move(parsed), switches);
  // Syntax errors have already ended the program in ParseOrExit; what arrives here is a value that
  // parsed but failed Check.
  if (!finished) {
    std::fprintf(stderr, "%s\n%s", finished.error().Text().c_str(), set.Usage().c_str());
    std::exit(2);
  }
  // An empty `print` is the sign to run; the texts from Finish are never empty, as both contain at
  // least the version.
  if (!finished->print.empty()) {
    std::fputs(finished->print.c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  return std::move(finished->options);
}

}  // namespace powerwatch
