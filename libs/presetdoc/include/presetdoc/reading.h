#pragma once
// Reading a preset document section by section over the defaults, and writing it to a file.
//
// Sections are looked up at the top level of the document by their exact key (the first occurrence
// counts; a key present with null counts as present). Header, AudioSettings, Groups,
// OutputConfiguration, Wifi, Ethernet and Bluetooth are required; Player, FIR, AES and Labels are
// optional. A present section is decoded over its default: keys it lacks keep the default's value
// (also in each element of the FIR list), keys inside it are matched exactly and else without regard
// to case, null leaves a record or AES at its default and empties a list or map.
//
//   required section absent       fails with "section WIFI does not exist on preset", logs nothing
//   required section undecodable  logs at error "Cannot unmarshal section WIFI : <error>", fails
//   optional section absent       keeps its default, warns "Section PLAYER does not exist on preset,
//                                 default will be used"
//   optional section undecodable  keeps its whole default, warns "Section PLAYER is not compatible
//                                 with current preset format, default will be used : <error>"
//
// Other top-level keys are ignored ("PBTL" too: a document read here never carries it).

#include <string>
#include <string_view>

#include <sys/types.h>

#include "basekit/error.h"
#include "presetdoc/defaults.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace presetdoc {

// The name of each document section in log and error texts ("AUDIO SETTINGS" for AudioSettings).
std::string_view SectionTitle(std::string_view key);

// The document from its text. Text that is not JSON fails with the parser's error.
basekit::Result<DevicePreset> ReadPresetFromJSON(std::string_view text, const PresetDefaults& defaults,
                                                 basekit::Logger& log);

// The document from a file. A file that cannot be read logs at error "Cannot read file <path> :
// <error>" and fails.
basekit::Result<DevicePreset> ReadPresetFromFile(const std::string& path, const PresetDefaults& defaults,
                                                 basekit::Logger& log);

// Logs at info "Writing preset into <path>", then replaces the file atomically with the document's
// text (a power cut leaves the old or the new document, never a torn one). Presets carry the Wi-Fi
// and Bluetooth pass phrases, so the file is readable by its owner only unless `mode` says otherwise.
basekit::Result<void> SavePresetToFileSystem(const DevicePreset& preset, const std::string& path,
                                             basekit::Logger& log, mode_t mode = 0600);

}  // namespace presetdoc
