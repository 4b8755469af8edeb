#include "src/options.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/options.h"

namespace notifypoke {

void Define(basekit::OptionSet& set, Options& options) {
  set.Bool("v", &options.version, false, "prints current version");
  set.String("server addr", &options.address, "localhost:5000", "notificator server address");
  set.String("MessageType", &options.message_type, "", "set MessageType field");
  set.String("Path", &options.path, "", "set Path field");
  set.String("ValueType", &options.value_type, "", "set ValueType field");
  set.String("Value", &options.value, "", "set Value field");
  set.String("Subsystem", &options.subsystem, "SCRIPT", "set Subsystem field");
  set.String("Priority", &options.priority, "MID", "set Priority field");
}

basekit::Result<Options> Parse(const std::vector<std::string>& args) {
  Options options;
  basekit::OptionSet set("notifypoke");
  Define(set, options);
  if (auto parsed = set.Parse(args); !parsed) return basekit::Fail(parsed.error());
  return options;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "notifypoke");
  Define(set, options);
  set.ParseOrExit(argc, argv);
  if (options.version) {
    std::printf("%s\n", kVersion);
    std::fflush(stdout);
    std::exit(0);
  }
  return options;
}

}  // namespace notifypoke
