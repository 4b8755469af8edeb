/*
 * Brings the upper folder's factory presets up to the lower folder's revisions. The upper folder
 * is listed once, sorted, and each name passes a chain of checks, from the cheap ones on the name
 * to parsing both files, before its file is replaced. A problem with a single preset is logged and
 * the walk goes on; only a failed listing gives a non-zero status.
 */
#include "src/sync.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "basekit/error.h"
#include "basekit/files.h"
#include "basekit/text.h"
#include "boardbus/dsp/factory_preset.h"

namespace presetsync {
namespace {

// False only when the folder is certainly missing; any other failure of the check goes on.
bool Missing(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// The names in the folder, in ascending byte order.
basekit::Result<std::vector<std::string>> ListFolder(const std::string& path) {
  // The pointer closes the folder on every way out, the error returns included.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  if (!folder) return std::unexpected(basekit::PathError("open", path, errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, and it is
    // not reset on success.
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(basekit::PathError("readdirent", path, errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // readdir gives no fixed order; sorting keeps the log and the list of updated names the same
  // from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the last dot only and ignores case: "a.JSON" passes, "a.json.bak" and a name without a
// dot do not.
bool IsJsonName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && basekit::EqualFold(name.substr(dot), ".json");
}

bool Read(const std::string& folder, const std::string& name, dsp::FactoryPresetStruct& preset, basekit::Logger& log) {
  if (auto read = dsp::ReadFactoryPresetFile(folder + "/" + name, preset); !read) {
    log.Error("error parsing %s : %+v", name, read.error());
    return false;
  }
  return true;
}

}  // namespace

SyncResult Sync(const std::string& lower, const std::string& upper, basekit::Logger& log) {
  SyncResult result;
  // A missing folder means nothing to do and leaves the status at 0, so it is checked before the
  // listing, whose failure gives 1.
  if (Missing(upper)) {
    log.Info("upper folder not found, exiting");
    return result;
  }
  if (Missing(lower)) {
    log.Info("lower folder not found, exiting");
    return result;
  }
  auto names = ListFolder(upper);
  if (!names) {
    log.Write(basekit::LogLevel::kFatal, basekit::Format("error listing files in upper folder: %+v", names.error()));
    result.status = 1;
    return result;
  }
  for (const std::string& name : *names) {
    if (!IsJsonName(name)) {
      log.Debug("skipping %s : not even a json file", name);
      continue;
    }
    if (!basekit::Exists(lower + "/" + name)) {
      log.Debug("lower file not found, skipping %s", name);
      continue;
    }
    dsp::FactoryPresetStruct lower_preset;
    dsp::FactoryPresetStruct upper_preset;
    // The upper file is not read when the lower one fails. An upper file that does not parse is
    // left as it is.
    if (!Read(lower, name, lower_preset, log) || !Read(upper, name, upper_preset, log)) continue;
    if (upper_preset.Header.Guid >= kFirstCustomGuid) {
      log.Info("found custom factory preset file %s: skipping", upper_preset.Header.Name);
      continue;
    }
    log.Debug("checking presets revisions ...");
    // Equal revisions skip as well: lower 2 replaces upper 1, but not upper 2.
    if (!(lower_preset.Header.Rev > upper_preset.Header.Rev)) continue;
    log.Debug("updating preset %s ", name);
    // The new file is written out from the parsed preset, not copied byte for byte from the lower
    // one.
    auto text = dsp::FactoryPresetText(lower_preset);
    if (!text) {
      log.Error("error marshalling preset: %+v", text.error());
      log.Debug("skipping");
      continue;
    }
    // Replaced, not rewritten in place: a torn upper file would shadow the lower one and, no longer
    // parsing, never be repaired by a later run.
    if (auto written = basekit::Write(upper + "/" + name, *text); !written) {
      log.Error("error writing upper file %s : %+v", name, written.error());
      continue;
    }
    // Reached only after a successful write, so the count below leaves out files that failed.
    result.updated.push_back(name);
  }
  log.Info("update finished, updated %d file/s", static_cast<int>(result.updated.size()));
  log.Debug("%+v", result.updated);
  return result;
}

}  // namespace presetsync
