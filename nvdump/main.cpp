// nvdump: dumps what the DSP stored for each block of the scheme, or prints one block's record.
#include <cstdio>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "src/tool.h"

int main(int argc, char** argv) {
  nvdump::Options o;
  basekit::OptionSet set(argc > 0 ? argv[0] : "nvdump");
  set.String("port", &o.port, "/dev/ttyAMA1", "communication port, on windows is COM(x), on linux /dev/ttyAMA(x) or /dev/tty(x)");
  set.Int("baud", &o.baud, 115200, "baud");
  set.Int64("timeout", &o.timeout_ms, 10000, "timeout in milliseconds");
  set.String("scheme", &o.scheme, "./dsp.json", "dsp scheme path");
  set.String("dest", &o.dest, "./fram_dump", "directory where files are saved");
  set.Bool("help", &o.help, false, "print this help and exit");
  set.Int("single", &o.single, -1, "read a single block and print to stdout");
  set.ParseOrExit(argc, argv);
  if (o.help) {
    std::fputs(set.Usage().c_str(), stderr);
    return 0;
  }

  basekit::Logger process_log(basekit::LogStyle::kPlain);
  basekit::Logger log;
  basekit::RealClock clock;
  return nvdump::Run(o, {process_log, log, clock});
}
