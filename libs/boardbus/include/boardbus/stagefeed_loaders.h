#pragma once
// Writing the microcontroller's application image into its flash through its system bootloader:
// BOOT0 held high across a reset enters the bootloader, the flash is erased and written in blocks
// of 256 bytes, optionally read back, and a reset with BOOT0 low starts the new application. The
// two controller boards differ in their lines and in how they report a failure.

#include <iostream>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace stagefeed {

struct LoaderSetup {
  basekit::Logger* log = nullptr;
  std::ostream* out = &std::cout;  // the progress bars
  std::string root = "/";          // below which the GPIO lines are
};

// rpi4: BOOT0 on GPIO 26, reset on GPIO 6. Most failures end the process with a fatal line.
basekit::Result<void> Stagefeed_rpi(const std::string& file, const std::string& port, int area, bool flag, bool verify,
                                    const LoaderSetup& setup);
// imx8: BOOT0 on GPIO 8, reset on GPIO 7. Failures are returned; `dump` logs the bytes read back.
basekit::Result<void> Stagefeed_imx8(const std::string& file, const std::string& port, int area, bool dump,
                                     bool verify, const LoaderSetup& setup);

}  // namespace stagefeed
