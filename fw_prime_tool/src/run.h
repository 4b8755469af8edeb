#pragma once
// One initialisation of a board, from the command line to the final line: the microcontroller's
// firmware, the DSP's program, parameters and FIR slots, the machine's identity and settings in the
// microcontroller, the read-back tables, the final restart, the gain correction, and the records
// the device reads. The first essential failure ends the process with its line and status 1;
// optional steps that fail are logged and skipped.

#include <string>
#include <vector>

#include "src/logs.h"
#include "src/options.h"
#include "src/program_micro.h"

namespace fwprime {

// The exit status of a run that did not stop at a fatal line.
int Run(const CommandLine& line, Logs& logs, const Paths& paths = {});

// The names of every entry of the folder, in name order; none when it cannot be read.
std::vector<std::string> listMachineConfFiles(const std::string& folder);

}  // namespace fwprime
