#include "src/state_sections.h"

#include <ctime>

#include "confsections/section_file.h"

namespace fwprime {

std::string DateText(basekit::Clock::Wall::time_point when) {
  const std::time_t seconds = basekit::Clock::Wall::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // %e pads the day of the month with a blank, as the date command does.
  const std::size_t size = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &local);
  return std::string(text, size);
}

MicroConfigurationSection NewMicroConfigurationSection(const basekit::Clock& clock) {
  MicroConfigurationSection section;
  section.DefaultFW = kToBeChosen;
  section.Programmed = true;
  section.ProgrammingDate = DateText(clock.WallNow());
  section.OnboardVersion = kUnknown;
  section.OnboardFW = kUnknown;
  return section;
}

DSPConfigurationSection NewDSPConfigurationSection(const basekit::Clock& clock) {
  DSPConfigurationSection section;
  section.DefaultFW = kToBeChosen;
  section.Programmed = true;
  section.ProgrammingDate = DateText(clock.WallNow());
  section.OnboardVersion = kUnknown;
  section.OnboardFilename = kUnknown;
  section.DefaultPresetDSP = kToBeChosen;
  section.OnboardPresetDSP = kUnknown;
  return section;
}

void RecordMicroVersion(MicroConfigurationSection& section, const std::string& firmware_version) {
  section.OnboardVersion = firmware_version;
  section.OnboardFW = firmware_version;
}

void RecordDSPProject(DSPConfigurationSection& section, const std::string& project_revision,
                      const std::string& project_name, const std::string& parameter_revision) {
  section.OnboardVersion = project_revision;
  section.OnboardFilename = project_name;
  section.OnboardPresetDSP = parameter_revision;
}

basekit::Result<void> WriteInto(const std::string& path, const MicroConfigurationSection& section) {
  return confsections::WriteSectionFile(path, section);
}

basekit::Result<void> WriteInto(const std::string& path, const DSPConfigurationSection& section) {
  return confsections::WriteSectionFile(path, section);
}

}  // namespace fwprime
