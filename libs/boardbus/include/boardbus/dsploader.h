#pragma once
// Loading the DSP's program (.boot) and parameter set (.prm): the file streamed in blocks of a fixed
// size between a start and an end command; the end command carries the 32-bit sum of the file's
// bytes, high byte first, so that the DSP can tell a complete load from a broken one.

#include <iostream>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"

namespace dsploader {

// Every block is blockSize bytes: the part of the last one past the end of the file is zeros, so
// the same file always sends the same bytes and the sum of what is sent is the file's sum. A read
// error ends the load before the end command: a program cut short is never reported as loaded.
basekit::Result<void> ProgLoader(const std::string& folder, const std::string& file, int blockSize,
                                 wirebus::Communicator& comm, basekit::Logger& log, std::ostream& out = std::cout);
basekit::Result<void> ParamLoader(const std::string& folder, const std::string& file, int blockSize,
                                  wirebus::Communicator& comm, basekit::Logger& log, std::ostream& out = std::cout);

}  // namespace dsploader
