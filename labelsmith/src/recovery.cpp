#include "src/recovery.h"

#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "src/json_reading.h"

namespace labelsmith {

basekit::Result<void> CheckForMissingOrIncompatible(const std::string& path) {
  if (!basekit::Exists(path)) return basekit::Fail(basekit::Format("cannot find label file %s", path));
  auto text = basekit::ReadFile(path);
  if (!text) return basekit::Fail(text.error());
  if (!ValidateLabelsSchema(*text)) return basekit::Fail("labels file schema not matching");
  return {};
}

std::string DefaultSetPath(std::string_view folder, std::string_view project) {
  // Joined as text, so that a name with a leading slash stays below the folder.
  const std::filesystem::path joined(std::string(folder) + "/" + std::string(project) + ".json");
  return joined.lexically_normal().string();
}

namespace {

// The project name comes from the board; a name such as "../../etc/x" must not copy a file from
// outside the folder of default sets into the world-readable labels file.
bool IsInside(std::string_view folder, const std::string& path) {
  const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
  const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(base);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

basekit::Result<void> FixMissingOrIncompatible(const LabelsPaths& paths, basekit::Logger& log) {
  auto dsp = basekit::ReadFile(paths.dsp);
  if (!dsp) {
    log.Error("Cannot read DSP configuration file %s", paths.dsp);
    return basekit::Fail(dsp.error());
  }
  auto project = TopLevelKeyText(*dsp, "onboard-file-name");
  if (!project) {
    log.Error("Cannot find DSP project in DSP configuration file %s", paths.dsp);
    return basekit::Fail(basekit::Format("cannot find DSP project in DSP configuration file %s", paths.dsp));
  }
  const std::string default_set = DefaultSetPath(paths.defaults, *project);
  if (!IsInside(paths.defaults, default_set) || !basekit::Exists(default_set)) {
    return basekit::Fail(basekit::Format("cannot find labels file %s", default_set));
  }
  auto text = basekit::ReadFile(default_set);
  if (!text) return basekit::Fail(text.error());

  // Whatever was there goes aside rather than away, so that nobody's names are lost for good.
  if (basekit::Exists(paths.labels)) {
    auto old = basekit::ReadFile(paths.labels);
    if (!old) return basekit::Fail(old.error());
    if (!old->empty()) {
      const std::string aside = paths.labels + ".corrupt";
      if (auto kept = basekit::Write(aside, *old); !kept) return kept;
      log.Warning("Labels file kept aside as %s", aside);
    }
  }
  return basekit::Write(paths.labels, *text);
}

}  // namespace labelsmith
