#pragma once
// The part of the DSP scheme in use that the DSP routes are built from: the names of sections,
// channels, blocks and parameters. The file is decoded whole (a value of the wrong type fails).

#include <string>

#include "basekit/error.h"
#include "boardbus/dsp/scheme.h"

namespace oscbridge {

using DspScheme = dsp::Structure;

basekit::Result<DspScheme> LoadDsp(const std::string& path);

}  // namespace oscbridge
