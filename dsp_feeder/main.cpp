// dsp_feeder: loads the DSP's program and parameters from a release folder.
#include <cstdio>

#include "basekit/logger.h"
#include "basekit/options.h"
#include "src/feeder.h"

int main(int argc, char** argv) {
  dsp_feeder::Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "dsp_feeder");
  set.Bool("v", &options.version, false, "prints current version");
  set.String("folder", &options.folder, "", "folder containing the binary files to load ");
  set.String("port", &options.port, "COM1", "communication port , on windows is COM* , on linux /dev/tty* ");
  // The value is not checked here. Run compares it exactly, so "ALL" selects neither load and the
  // status is still 0.
  set.String("job", &options.job, "all",
             "-job prg : write only dsp program , prm : write only dsp parameters, all (default) : write dsp program "
             "then dsp parameters");
  set.ParseOrExit(argc, argv);

  basekit::Logger process_log(basekit::LogStyle::kPlain);
  basekit::Logger log;
  process_log.Info("dsp_feeder version %s\n", dsp_feeder::kVersion);
  // Tested before the folder, so -v works without one and neither the port nor the folder is
  // touched.
  if (options.version) {
    std::printf("%s\n", dsp_feeder::kVersion);
    return 0;
  }
  // With no folder there is nothing to load: the usage goes to standard error and the status is 0.
  if (options.folder.empty()) {
    std::fputs(set.Usage().c_str(), stderr);
    return 0;
  }
  return dsp_feeder::Run(options, process_log, log);
}
