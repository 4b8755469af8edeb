#pragma once
// Firmware releases as the device image delivers them: one "<type>-<D1>.<D2>.<D3>.bin" file per
// microcontroller release, and a ".boot" program, a ".prm" parameter file and a ".json" DSP scheme
// sharing one stem per DSP release. The tool programs the latest release of the type the machine
// configuration asks for, or the one whose version the command line names.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "src/machine.h"

namespace fwprime {

struct Version {
  std::int64_t Digit1 = 0;
  std::int64_t Digit2 = 0;
  std::int64_t Digit3 = 0;
};

struct MicroFirmwareVersion : Version {
  std::string Filename;  // the .bin path as found
  std::string Type;      // the stem's text before the dash
};

struct DSPFirmwareVersion : Version {
  std::string BootFile;
  std::string PrmFile;
  std::string JsonFile;
  std::string SS;  // the stem's text before the dash
};

basekit::Result<MicroFirmwareVersion> NewMicroFirmwareVersion(const std::string& path);
// `path` names the release's .boot file; its .json and .prm files must lie beside it.
basekit::Result<DSPFirmwareVersion> NewDSPFirmwareVersion(const std::string& path);

// True when a's version is strictly greater than b's, digit by digit.
bool GreaterThan(const Version& a, const Version& b);

std::string BootBaseName(const DSPFirmwareVersion& release);
std::string PrmBaseName(const DSPFirmwareVersion& release);
std::string JsonBaseName(const DSPFirmwareVersion& release);

// The search lines ("No compatible firmware .bin found", ...) go to `plain`, the tool's level-less log.
basekit::Result<MicroFirmwareVersion> GetLatestMicroFirmwareRelease(const std::string& folder,
                                                                    const ConfigMetadataStruct& config,
                                                                    basekit::Logger& plain);
basekit::Result<MicroFirmwareVersion> GetSpecificMicroFirmwareRelease(const std::string& folder,
                                                                      std::string_view version,
                                                                      const ConfigMetadataStruct& config,
                                                                      basekit::Logger& plain);
basekit::Result<DSPFirmwareVersion> GetLatestDSPFirmwareRelease(const std::string& folder,
                                                                const ConfigMetadataStruct& config,
                                                                basekit::Logger& plain);
basekit::Result<DSPFirmwareVersion> GetSpecificDSPFirmwareRelease(const std::string& folder,
                                                                  std::string_view version,
                                                                  const ConfigMetadataStruct& config,
                                                                  basekit::Logger& plain);

// Every file below folder (subfolders included, lexical order) whose base name matches the glob
// pattern. A folder that cannot be walked, or a malformed pattern, is the error.
basekit::Result<std::vector<std::string>> WalkMatch(const std::string& folder, std::string_view pattern);

// True only when the path exists and is not a folder.
bool Exists(const std::string& path);

}  // namespace fwprime
