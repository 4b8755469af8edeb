#pragma once
// The section files of the configuration folder: which there are, where each lives, how one is read.

#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace confhub {

// The sections of the folder, found once at start: the base names without extension of every
// "*.json" file below it, in walk order, each once, leaving out "bypassed", "fir", "groups" and
// "impedances" in any letter case (the DSP's bypass, FIR, group and impedance tables). A folder that
// cannot be walked has no sections.
std::vector<std::string> DiscoverSections(const std::string& folder);

// A section's file: always the folder joined with the name and ".json".
std::string SectionPath(const std::string& folder, const std::string& name);

// The whole section file; a failure logs at error "Cannot read file <path> : <error>".
basekit::Result<std::string> ReadSection(const std::string& path, basekit::Logger& log);

}  // namespace confhub
