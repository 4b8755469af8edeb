#pragma once
// The start-up check of the labels file and its restoration from the default label set of the DSP
// project on the board.

#include <string>
#include <string_view>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace labelsmith {

inline constexpr std::string_view kDefaultLabelsPath = "/etc/vantrel/configurations/labels.json";
inline constexpr std::string_view kDefaultDspPath = "/etc/vantrel/configurations/dsp.json";
inline constexpr std::string_view kDefaultSetsFolder = "/lower/etc/vantrel/labels";

// Where the labels live and where their default sets are found.
struct LabelsPaths {
  std::string labels = std::string(kDefaultLabelsPath);
  std::string dsp = std::string(kDefaultDspPath);
  std::string defaults = std::string(kDefaultSetsFolder);
};

// Succeeds when the file at `path` exists and has the shape of a labels file. Errors:
// "cannot find label file <path>" (missing, or a folder), the read error, "labels file schema not
// matching".
basekit::Result<void> CheckForMissingOrIncompatible(const std::string& path);

// The default set of a DSP project: "<project>.json" in the folder, with "." and ".." resolved.
std::string DefaultSetPath(std::string_view folder, std::string_view project);

// Copies the default label set named by the "onboard-file-name" of paths.dsp over paths.labels,
// unchanged. A labels file that is there and not empty is first kept aside as "<labels>.corrupt".
// Errors: the read error of dsp.json (logged "Cannot read DSP configuration file <dsp>"),
// "cannot find DSP project in DSP configuration file <dsp>" (logged too), "cannot find labels file
// <default set>" (none there, or a name that leads out of the folder), read and write errors.
basekit::Result<void> FixMissingOrIncompatible(const LabelsPaths& paths, basekit::Logger& log);

}  // namespace labelsmith
