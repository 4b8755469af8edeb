#pragma once
// The copy of the DSP scheme that the DSP users of the device read.

#include <string>

#include "basekit/error.h"

namespace fwprime {

// Replaces whatever stands at `destination` (a link included, whose target is left alone) with a
// copy of `source`, mode 0666 before the process's umask. The copy is written beside the destination
// and renamed over it, so that a failure or a power cut leaves the old copy or the new one, never
// none: the DSP users are never without a scheme.
basekit::Result<void> ForceCopyFile(const std::string& source, const std::string& destination);

}  // namespace fwprime
