#pragma once
// The firmware state sections micro.json and dsp.json of the configuration folder: what the tool
// programmed, for the preset service, the cloud link and the labels service. They are the
// configuration library's records; this file fills them the way a fresh initialisation does.

#include <string>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "confsections/firmware.h"

namespace fwprime {

using MicroConfigurationSection = confsections::MicroStruct;
using DSPConfigurationSection = confsections::DSPStruct;

inline constexpr std::string_view kToBeChosen = "TO BE CHOSEN";
inline constexpr std::string_view kUnknown = "Unknown";

// The date as the date command prints it, in the local time zone: "Sat Dec  5 09:04:05 UTC 2026".
std::string DateText(basekit::Clock::Wall::time_point when);

// Programmed now, nothing yet known of the device: each text the device information gives is "Unknown".
MicroConfigurationSection NewMicroConfigurationSection(const basekit::Clock& clock);
DSPConfigurationSection NewDSPConfigurationSection(const basekit::Clock& clock);

// What the device information reports replaces the "Unknown" texts. The microcontroller's one
// firmware version goes under both "onboard-version" and "onboard-fw".
void RecordMicroVersion(MicroConfigurationSection& section, const std::string& firmware_version);
void RecordDSPProject(DSPConfigurationSection& section, const std::string& project_revision,
                      const std::string& project_name, const std::string& parameter_revision);

// The section's text (one space of indentation, keys in the file's order) replaces the file
// atomically, mode 0644 before the process's umask.
basekit::Result<void> WriteInto(const std::string& path, const MicroConfigurationSection& section);
basekit::Result<void> WriteInto(const std::string& path, const DSPConfigurationSection& section);

}  // namespace fwprime
