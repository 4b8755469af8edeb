#pragma once
// nvdump: the DSP's stored (FRAM) record of every block of the scheme, saved raw per block and
// decoded into a document in the scheme's form; or one block's raw record printed.

#include <cstdint>
#include <iostream>
#include <string>

#include "basekit/clock.h"
#include "basekit/logger.h"

namespace nvdump {

struct Options {
  std::string port = "/dev/ttyAMA1";
  int baud = 115200;
  std::int64_t timeout_ms = 10000;
  std::string scheme = "./dsp.json";
  std::string dest = "./fram_dump";
  bool help = false;
  int single = -1;  // -1: the dump; any other value: that block alone
};

struct Env {
  basekit::Logger& process_log;
  basekit::Logger& log;
  basekit::Clock& clock;
  std::ostream& out = std::cout;
};

// The run after the options; its exit status. Fatal lines end the process on the way.
int Run(const Options& options, Env env);

}  // namespace nvdump
