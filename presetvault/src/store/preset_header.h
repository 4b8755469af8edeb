#pragma once
// The header of a new preset, and whether a preset fits this device. Both ask the hardware daemon and
// read dsp.json afresh at each call.

#include <string>

#include "basekit/error.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace confsections {
class SectionFolder;
}

namespace presetvault {

class BoardhalClient;

// Version = `version`, the name and type given, Model from the device information, Scheme the
// onboard-file-name of dsp.json, BlockDataSize 0, Creator the last editor. Fails, after logging
// "Cannot get model ID : <error>" or "Cannot get dsp configuration : <error>", when the model or
// dsp.json cannot be had.
basekit::Result<presetdoc::DevicePresetHeader> NewPresetHeader(BoardhalClient& boardhal,
                                                               const confsections::SectionFolder& sections,
                                                               int version, const std::string& name,
                                                               const std::string& type, basekit::Logger& log);

// True when the preset's Model is the device's model ID (-1 when it cannot be had), else when its
// Scheme is dsp.json's onboard-file-name exactly (empty fields when dsp.json cannot be read).
bool CanApplyThisPreset(BoardhalClient& boardhal, const confsections::SectionFolder& sections,
                        const presetdoc::DevicePreset& preset);

}  // namespace presetvault
