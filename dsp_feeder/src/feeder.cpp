/*
 * Opens the bus, lists the folder in name order, picks one image of each kind and hands each to
 * its loader in dsploader. Run drives these steps and gathers load failures into the exit status,
 * while a failure to open the bus or list the folder is fatal.
 */
#include "feeder.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "basekit/error.h"
#include "boardbus/communicator.h"
#include "boardbus/dsploader.h"

namespace dsp_feeder {
namespace {

constexpr int kBlockSize = 128;
constexpr std::int64_t kTimeoutMs = 1000;
constexpr int kBaud = 115200;

// Keeps the dot: "a.boot.bak" gives ".bak", ".boot" gives ".boot", and "boot" gives an empty view.
// The view points into the caller's name.
std::string_view Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

basekit::Result<std::vector<std::string>> SortedEntries(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::unexpected(basekit::PathError("open", folder, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart after the loop.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::unexpected(basekit::PathError("readdirent", folder, errno));
  // readdir promises no order, and ChooseImages needs ascending names. The order is by characters,
  // not numbers: "v10.boot" comes before "v9.boot", so the latter is chosen.
  std::ranges::sort(names);
  return names;
}

}  // namespace

Images ChooseImages(const std::vector<std::string>& sorted_names) {
  Images images;
  // A later match overwrites an earlier one, which is how the last name wins.
  for (const std::string& name : sorted_names) {
    const std::string_view extension = Extension(name);
    if (extension == ".boot") {
      images.program = name;
    } else if (extension == ".prm") {
      images.parameters = name;
    }
  }
  return images;
}

int Run(const Options& options, basekit::Logger& process_log, basekit::Logger& log) {
  auto comm = wirebus::NewCommunicator(options.port, kTimeoutMs, kBaud, log);
  if (!comm) process_log.Fatal("%v", comm.error());
  auto entries = SortedEntries(options.folder);
  if (!entries) process_log.Fatal("error getting files list : %+v", entries.error());
  const Images images = ChooseImages(*entries);

  using Loader = basekit::Result<void> (*)(const std::string&, const std::string&, int, wirebus::Communicator&,
                                            basekit::Logger&, std::ostream&);
  bool failed = false;
  // A loader is never started without an image of its kind: the DSP would be left half programmed.
  const auto load = [&](std::string_view what, const std::string& image, std::string_view extension, Loader loader) {
    process_log.Info("Start programming DSP %s", what);
    if (image.empty()) {
      log.Error("no %s file in %s", extension, options.folder);
      failed = true;
      return;
    }
    // A failure is only recorded, so under "all" the parameters are still loaded after a failed
    // program.
    if (!loader(options.folder, image, kBlockSize, *comm, log, std::cout)) failed = true;
  };
  if (options.job == "all" || options.job == "prg") load("program", images.program, ".boot", dsploader::ProgLoader);
  if (options.job == "all" || options.job == "prm") {
    load("parameters", images.parameters, ".prm", dsploader::ParamLoader);
  }
  (void)comm->Close();
  return failed ? 1 : 0;
}

}  // namespace dsp_feeder
