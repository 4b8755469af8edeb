#pragma once
// The labels model: the channel names of every routing matrix, as labels.json stores them. It
// answers queries, renames a channel and the channel linked to it, saves every change at once,
// renumbers the media player's channels after the player's mode, and at start restores a missing or
// misshapen file from the DSP project's default label set.
//
// One lock serialises every operation, held across its saves, so that the rpc handlers and the
// player listener never interleave and the file always holds what memory held after some whole
// operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "basekit/error.h"
#include "confsections/labels.h"
#include "src/recovery.h"

namespace basekit {
class Logger;
}

namespace labelsmith {

// Names one channel: a matrix, "in" or "out", and the channel's position in that list from 0.
struct LabelSelector {
  std::string Matrix;
  std::string Direction;
  std::int64_t Channel = 0;
};

// The longest name a channel takes, in bytes of its UTF-8 text.
inline constexpr std::size_t kMaxLabelBytes = 64;

class LabelsManager {
 public:
  // Writes the whole labels file. Tests replace it to count saves or make them fail.
  using SaveFile = std::function<basekit::Result<void>(const std::string& path, std::string_view text)>;

  // Holds no matrices until a load succeeds. Without `save`, files are replaced atomically
  // (basekit::Write).
  LabelsManager(LabelsPaths paths, basekit::Logger& log, SaveFile save = {});
  LabelsManager(const LabelsManager&) = delete;
  LabelsManager& operator=(const LabelsManager&) = delete;

  const std::string& Path() const { return paths_.labels; }

  bool HasMatrix(std::string_view name) const;
  static bool IsValidDirection(std::string_view direction);  // exactly "in" or "out"
  bool HasLabel(const LabelSelector& selector) const;
  bool HasWritableLabel(const LabelSelector& selector) const;

  confsections::LabelsConfiguration GetAll() const;
  // The matrix's two lists, or "not found".
  basekit::Result<confsections::Matrix> GetMatrix(std::string_view name) const;
  // A copy of the label, or "not found".
  basekit::Result<confsections::Label> GetLabel(const LabelSelector& selector) const;

  // Renames the channel and then the channel its link names (one step, never further), saving after
  // each. Errors: "label name is too long (more than 64 chars)", "label name cannot be empty",
  // "not found or not writable", or the failed save. A link that cannot be followed is no error;
  // a failure to rename the linked channel is, and the first channel keeps its new, saved name.
  basekit::Result<void> UpdateLabel(const LabelSelector& selector, std::string_view name);

  // Names the media channels of every matrix "<mode>-1", "<mode>-2", ... in channel order, inputs
  // and outputs each counted from 1; a channel that cannot be renamed still takes its number.
  // Rename errors are dropped.
  void RenameMediaLabels(std::string_view mode);

  // Reads and parses the labels file; the matrices are replaced only on success.
  basekit::Result<void> Unmarshal();
  // Checks the file's shape, restores it from the default set when missing or misshapen, then
  // loads it. A file that could not be restored is not loaded.
  basekit::Result<void> UnmarshalWithRecovery();
  // Writes all matrices to the labels file.
  basekit::Result<void> Marshal();

 private:
  confsections::Label* FindLocked(const LabelSelector& selector);
  const confsections::Label* FindLocked(const LabelSelector& selector) const;
  basekit::Result<void> UpdateLabelLocked(const LabelSelector& selector, std::string_view name);
  basekit::Result<void> RenameOneLocked(const LabelSelector& selector, std::string_view name);
  basekit::Result<LabelSelector> LinkedLocked(const LabelSelector& selector) const;
  basekit::Result<void> UnmarshalLocked();
  basekit::Result<void> MarshalLocked();

  const LabelsPaths paths_;
  basekit::Logger& log_;
  SaveFile save_;
  mutable std::mutex mutex_;
  confsections::LabelsConfiguration data_;
};

// Creates the model and loads it with recovery. The model comes back also when the load failed,
// together with the error, and then holds no matrices.
std::pair<std::unique_ptr<LabelsManager>, basekit::Result<void>> NewLabelsManager(LabelsPaths paths,
                                                                                  basekit::Logger& log);

}  // namespace labelsmith
