/*
 * Holds the routing matrices in memory and writes the whole set out after each rename. Public
 * methods take the mutex and leave the work to helpers whose names end in Locked, which expect it
 * to be held. The mutex is not recursive, so code that holds it must call those helpers and never
 * a public method that locks. Loading goes the other way, from file to memory, and replaces the
 * matrices only after a successful parse.
 */
#include "src/labels_manager.h"

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "confsections/section_file.h"

namespace labelsmith {

using confsections::Label;
using confsections::LabelsConfiguration;
using confsections::Matrix;

LabelsManager::LabelsManager(LabelsPaths paths, basekit::Logger& log, SaveFile save)
    : paths_(std::move(paths)), log_(log), save_(std::move(save)) {
  // An empty std::function tests false, so leaving out the argument selects the default writer.
  if (!save_) {
    save_ = [](const std::string& path, std::string_view text) {
      return basekit::Write(path, text, confsections::SectionFile<LabelsConfiguration>::kMode);
    };
  }
}

bool LabelsManager::IsValidDirection(std::string_view direction) { return direction == "in" || direction == "out"; }

bool LabelsManager::HasMatrix(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return data_.contains(std::string(name));
}

bool LabelsManager::HasLabel(const LabelSelector& selector) const {
  std::lock_guard lock(mutex_);
  return FindLocked(selector) != nullptr;
}

bool LabelsManager::HasWritableLabel(const LabelSelector& selector) const {
  std::lock_guard lock(mutex_);
  const Label* label = FindLocked(selector);
  return label != nullptr && label->Writable;
}

LabelsConfiguration LabelsManager::GetAll() const {
  std::lock_guard lock(mutex_);
  return data_;
}

basekit::Result<Matrix> LabelsManager::GetMatrix(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = data_.find(std::string(name));
  if (found == data_.end()) return basekit::Fail("not found");
  return found->second;
}

basekit::Result<Label> LabelsManager::GetLabel(const LabelSelector& selector) const {
  std::lock_guard lock(mutex_);
  const Label* label = FindLocked(selector);
  if (label == nullptr) return basekit::Fail("not found");
  // Copied while the lock is held; a pointer into data_ would not be protected after the return.
  return *label;
}

const Label* LabelsManager::FindLocked(const LabelSelector& selector) const {
  auto matrix = data_.find(selector.Matrix);
  if (matrix == data_.end() || !IsValidDirection(selector.Direction)) return nullptr;
  const std::vector<Label>& list = selector.Direction == "in" ? matrix->second.In : matrix->second.Out;
  // The sign is tested before the cast, because -1 as an unsigned number would be huge. In a list
  // of 8, channel 7 is found, while 8 and -1 give null.
  if (selector.Channel < 0 || static_cast<std::uint64_t>(selector.Channel) >= list.size()) return nullptr;
  // The pointer leads into data_, so it is good only while the lock is held and the matrices are
  // not reloaded.
  return &list[static_cast<std::size_t>(selector.Channel)];
}

Label* LabelsManager::FindLocked(const LabelSelector& selector) {
  // Casting const away is allowed here, because this overload runs on a non-const object.
  return const_cast<Label*>(std::as_const(*this).FindLocked(selector));
}

basekit::Result<void> LabelsManager::UpdateLabel(const LabelSelector& selector, std::string_view name) {
  std::lock_guard lock(mutex_);
  return UpdateLabelLocked(selector, name);
}

basekit::Result<void> LabelsManager::UpdateLabelLocked(const LabelSelector& selector, std::string_view name) {
  // Both name checks come before any change, so a refused name leaves memory and file as they
  // were. The length is in bytes: 64 passes, 65 does not, and "é" counts as two in UTF-8.
  if (name.size() > kMaxLabelBytes) {
    return basekit::Fail(basekit::Format("label name is too long (more than %d chars)", kMaxLabelBytes));
  }
  if (name.empty()) return basekit::Fail("label name cannot be empty");
  // A failure here returns before the link is looked at, so the linked channel keeps its name.
  if (auto renamed = RenameOneLocked(selector, name); !renamed) return renamed;
  auto linked = LinkedLocked(selector);
  if (!linked) return {};  // nothing to follow: the rename is done
  // Calls the single rename and not UpdateLabelLocked, so two channels linked to each other do not
  // recurse without end.
  return RenameOneLocked(*linked, name);
}

basekit::Result<void> LabelsManager::RenameOneLocked(const LabelSelector& selector, std::string_view name) {
  Label* label = FindLocked(selector);
  if (label == nullptr || !label->Writable) return basekit::Fail("not found or not writable");
  // A writable channel stored without any name takes this one as its only name.
  if (label->Labels.empty()) {
    label->Labels.emplace_back(name);
  } else {
    // Only the first name is replaced; further names in the list stay.
    label->Labels.front() = std::string(name);
  }
  return MarshalLocked();
}

basekit::Result<LabelSelector> LabelsManager::LinkedLocked(const LabelSelector& selector) const {
  const Label* label = FindLocked(selector);
  if (label == nullptr) return basekit::Fail("not found");
  if (label->Linked.empty()) return basekit::Fail("label not linked");
  // Expects matrix, direction and channel as text: {"A", "in", "3"} selects input 3 of matrix A.
  // Further elements are ignored, and whether the target exists is found out by the rename.
  if (label->Linked.size() < 3) return basekit::Fail("malformed linked field");
  auto channel = basekit::ParseInt(label->Linked[2]);
  if (!channel) return basekit::Fail("cannot convert linked channel to a number");
  return LabelSelector{label->Linked[0], label->Linked[1], *channel};
}

void LabelsManager::RenameMediaLabels(std::string_view mode) {
  std::lock_guard lock(mutex_);
  // Renames change names only, never the lists, so walking them while renaming is safe.
  for (const auto& [name, matrix] : data_) {
    for (const auto& [direction, list] : {std::pair{"in", &matrix.In}, std::pair{"out", &matrix.Out}}) {
      int counter = 1;
      for (std::size_t channel = 0; channel < list->size(); ++channel) {
        if (!(*list)[channel].Media) continue;
        const LabelSelector selector{name, direction, static_cast<std::int64_t>(channel)};
        (void)UpdateLabelLocked(selector, basekit::Format("%s-%d", mode, counter));
        // Counts media channels, not positions: with media at 1, 4 and 6 and channel 4 not
        // writable, mode "Radio" gives "Radio-1" to 1 and "Radio-3" to 6.
        ++counter;
      }
    }
  }
}

basekit::Result<void> LabelsManager::Unmarshal() {
  std::lock_guard lock(mutex_);
  return UnmarshalLocked();
}

basekit::Result<void> LabelsManager::UnmarshalLocked() {
  auto text = basekit::ReadFile(paths_.labels);
  if (!text) return basekit::Fail(text.error());
  auto parsed = confsections::ParseSection<LabelsConfiguration>(*text);
  if (!parsed) return basekit::Fail(parsed.error());
  data_ = std::move(*parsed);
  return {};
}

basekit::Result<void> LabelsManager::UnmarshalWithRecovery() {
  std::lock_guard lock(mutex_);
  if (auto checked = CheckForMissingOrIncompatible(paths_.labels); !checked) {
    log_.Warning("Found missing or incompatible labels file : %v", checked.error());
    // Check, repair and load share one hold of the lock, so no rename can save in between.
    if (auto fixed = FixMissingOrIncompatible(paths_, log_); !fixed) {
      log_.Error("Cannot fix labels file");
      return fixed;
    }
    log_.Info("Labels file fixed successfully");
  }
  // Reads the file again after a repair, so memory is filled from what is on disk.
  return UnmarshalLocked();
}

basekit::Result<void> LabelsManager::Marshal() {
  std::lock_guard lock(mutex_);
  return MarshalLocked();
}

basekit::Result<void> LabelsManager::MarshalLocked() {
  auto text = confsections::SectionText(data_);
  if (!text) return basekit::Fail(text.error());
  return save_(paths_.labels, *text);
}

std::pair<std::unique_ptr<LabelsManager>, basekit::Result<void>> NewLabelsManager(LabelsPaths paths,
                                                                                  basekit::Logger& log) {
  // The manager is created before the load and returned whatever its outcome, so main can
  // dereference it without a check.
  auto manager = std::make_unique<LabelsManager>(std::move(paths), log);
  auto loaded = manager->UnmarshalWithRecovery();
  return {std::move(manager), std::move(loaded)};
}

}  // namespace labelsmith
