#pragma once
// A file written in full beside its target and put in place later, so that two files can both be
// written before either replaces its old one: a swap of two presets that fails while writing leaves
// both old files, never two copies of one preset.
//
//   auto a = StagedFile::Write(path_a, text_a);   // nothing replaced yet
//   auto b = StagedFile::Write(path_b, text_b);
//   if (a && b) { a->Commit(); b->Commit(); }     // renames, each atomic
//
// The temporary is named as basekit::Write names its own (".7.json.Ab12Cd.tmp"), flushed to storage
// before Commit renames it, and removed when the StagedFile goes without a Commit.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "basekit/error.h"

namespace presetvault {

class StagedFile {
 public:
  // Errors: "open <path>: ...", "write <path>: ...", "sync <path>: ...", "close <path>: ...".
  static basekit::Result<StagedFile> Write(std::string target, std::string_view data, mode_t mode = 0600);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  // Renames the temporary over the target and flushes the folder. Errors: "rename <temporary>
  // <target>: ...", "sync <folder>: ...".
  basekit::Result<void> Commit();

 private:
  StagedFile(std::string target, std::string temporary) : target_(std::move(target)), temporary_(std::move(temporary)) {}

  std::string target_;
  std::string temporary_;  // empty once committed or moved from
};

}  // namespace presetvault
