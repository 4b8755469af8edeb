#pragma once
// The streamer from start to end: announce itself, reset the shared state, receive the signals, read
// the options, start the control server, initialise NDI and its finder, start the input task when
// input channels are asked for, run the main loop, and end in order.

#include <string>
#include <vector>

#include "basekit/clock.h"
#include "src/logger.h"
#include "src/ndi.h"

namespace ndirelay {

// The input task's NDI sender name.
inline constexpr const char* kSenderName = "Vantrel NDI stream";

// Runs the streamer with the arguments after the program name; gives the exit status: 0 after a
// signal, 1 when NDI cannot be used or the control server cannot start. `print` writes the lines of
// standard output that do not go through the logger.
int RunStreamer(const std::vector<std::string>& args, ndi::Library& library, Logger& logger, basekit::Clock& clock,
                const Logger::Output& print);

}  // namespace ndirelay
