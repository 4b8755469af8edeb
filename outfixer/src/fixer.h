#pragma once
// The mend of one stored device preset: channels naming a retired loudspeaker preset go back to no
// preset, and each channel's state is taken from the preset's PBTL list when it has one.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace outfixer {

// Loudspeaker presets that the newer ones replaced, compared without regard to case.
inline constexpr std::string_view kRetiredPresets[] = {"TW4RD_Natural",    "TL7RD_HF_Natural", "TL7RD_LF_Natural",
                                                       "TL8RD_HF_Natural", "TL8RD_LF_Natural", "TL9RD_HF_Natural",
                                                       "TL9RD_LF_Natural"};

bool IsRetired(std::string_view preset);

// The number after "chl" in a channel key, in any case ("CHL001" gives 1).
basekit::Result<std::int64_t> getChannelNumberFromName(std::string_view key);

// Reads, mends and writes back the preset at `path`: the tool's messages on `out`, the writer's
// line on `log`. The exit status: 0, or 1 when nothing could be written.
int Fix(const std::string& path, std::ostream& out, basekit::Logger& log);

}  // namespace outfixer
