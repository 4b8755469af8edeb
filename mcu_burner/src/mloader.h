#pragma once
// The microcontroller's programming over the board bus: a running application is restarted into
// the microcontroller's own loader first; then the image goes in blocks of a fixed size, zero padded,
// between a start command and an end command that carries the 32-bit sum of the image's bytes.

#include <cstdint>
#include <iostream>
#include <string>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"

namespace mloader {

inline constexpr char kVersion[] = "0.0.1";

struct Env {
  basekit::Clock& clock;              // the waits around the loader's restart
  basekit::Logger& process_log;       // the steps
  basekit::Logger& log;               // the board bus's own lines
  std::ostream& out = std::cout;      // the progress bar and a read error
};

// Programs the image at `path` through the microcontroller on `port`. Any failure ends it with its
// error, and nothing after it is sent: a read error of the image sends no end command, so that the
// loader never accepts a truncated image.
basekit::Result<void> MLoader(const std::string& path, const std::string& port, std::uint8_t block_size, Env env);

}  // namespace mloader
