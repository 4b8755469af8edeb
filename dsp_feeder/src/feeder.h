#pragma once
// dsp_feeder: finds the DSP program (".boot") and parameter (".prm") images of a release folder and
// loads them over the board bus.

#include <string>
#include <vector>

#include "basekit/logger.h"

namespace dsp_feeder {

inline constexpr char kVersion[] = "0.0.1";

struct Options {
  bool version = false;
  std::string folder;
  std::string port = "COM1";
  std::string job = "all";
};

// The images of a folder: from entries in ascending name order, the last whose extension (from the
// last ".") is exactly ".boot", and likewise ".prm"; empty when there is none.
struct Images {
  std::string program;
  std::string parameters;
};
Images ChooseImages(const std::vector<std::string>& sorted_names);

// The whole run after the options: the bus opened, the folder listed, the jobs run, the bus closed.
// The exit status: 0 when every load asked for succeeded, 1 when one failed or its image is missing.
// A bus that does not open or a folder that cannot be listed ends the process with a fatal line.
int Run(const Options& options, basekit::Logger& process_log, basekit::Logger& log);

}  // namespace dsp_feeder
