#pragma once
// File helpers shared by the programs. Errors read as users see them elsewhere in the system:
// "open /etc/vantrel/x.json: no such file or directory" (operation, path, reason).

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace basekit {

// Replaces the whole file at path with data, atomically: the data goes to a temporary file in the
// same folder, which is flushed to storage, renamed over the old file, and the folder flushed too.
// A crash or a power cut leaves either the old or the new file, never a torn one. The new file has
// the given mode, narrowed by the process's umask. When path is a symbolic link, the file it leads to
// is replaced and the link stays.
// Errors: "open <path>: ..." (the folder is missing, the path is a folder), "write <path>: ...",
// "sync <path>: ...", "close <path>: ...", "rename <temporary> <path>: ...", "sync <folder>: ...".
// On failure the temporary file is removed; only a crash of the process can leave one behind.
Result<void> Write(const std::string& path, std::string_view data, mode_t mode = 0666);
Result<void> Write(const std::string& path, std::span<const std::uint8_t> data, mode_t mode = 0666);

// Write, except that a symbolic link at path is itself replaced by the new file: its target is left
// as it was. For files whose users must see a copy of their own, whatever stood there before.
Result<void> Replace(const std::string& path, std::string_view data, mode_t mode = 0666);

// A file written in pieces and put in place at once, as Write does for data in memory: Create makes
// the temporary file beside `path` (its mode narrowed by the umask; a symbolic link at path is
// followed), Append writes to it, and Commit flushes it, renames it over the file and flushes the
// folder. Until Commit the file at path stays as it was. A failed step, or the object's end without
// a Commit, removes the temporary file; only a crash of the process can leave one behind, which
// RemoveWriteLeftovers takes. Errors as Write's.
class FileReplacement {
 public:
  static Result<FileReplacement> Create(const std::string& path, mode_t mode = 0666);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  ~FileReplacement();

  Result<void> Append(std::string_view data);
  Result<void> Commit();
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  enum class AtLink;
  friend Result<void> Write(const std::string&, std::string_view, mode_t);
  friend Result<void> Write(const std::string&, std::span<const std::uint8_t>, mode_t);
  friend Result<void> Replace(const std::string&, std::string_view, mode_t);

  FileReplacement() = default;
  static Result<FileReplacement> Begin(const std::string& path, mode_t mode, AtLink at_link);
  static Result<void> WriteWhole(const std::string& path, std::string_view data, mode_t mode, AtLink at_link);
  void Abandon();
  Error Failed(std::string_view op, int error);

  std::string path_;       // as given, for the errors
  std::string target_;     // the file that is replaced
  std::string temporary_;
  int fd_ = -1;
  bool pending_ = false;   // the temporary file is ours and not renamed yet
  std::uint64_t size_ = 0;     // bytes appended
  std::uint64_t flushed_ = 0;  // bytes handed to the disk before Commit
  static constexpr std::uint64_t kFlushStretch = 8 * 1024 * 1024;
};

// A temporary file that a crash left behind is named "." + the file's name + "." + six letters or
// digits + ".tmp" (".state.json.Ab12Cd.tmp"). Folder readers and watchers may skip such names.
bool IsWriteLeftover(std::string_view file_name);

// Removes what Write leaves behind when the process dies between creating its temporary file and
// renaming it. `files` is a folder and a glob of file names ("/etc/vantrel/device-presets/*",
// "/data/.smb_credentials"): the regular files directly in that folder that IsWriteLeftover names
// and whose own file's name (".labels.json.Ab12Cd.tmp" is a leftover of "labels.json") matches the
// glob are removed. "*" takes every leftover of a folder the program owns; a file's own path takes
// only that file's leftovers, so that a folder shared with other programs keeps the temporaries they
// are writing. Folders and links are left alone; a missing folder has none; a glob without a folder
// looks in the working folder. Programs call it at start, before they write.
// Returns how many were removed. Errors: "syntax error in pattern", "open <folder>: ...", and the
// first "remove <path>: ..." (the other leftovers are still removed).
Result<std::size_t> RemoveWriteLeftovers(const std::string& files);

// True when path exists and is not a folder, following symbolic links; false on any error.
bool Exists(const std::string& path);

// Removes the file when Exists(path); a missing file or a folder is left alone and is no failure.
// Error: "remove <path>: ...".
Result<void> Delete(const std::string& path);

// The last element of the path (trailing slashes ignored) without its extension, the part from its
// last dot on: "dir/12.json" gives "12", "a.tar.gz" gives "a.tar", ".json" and "" give "".
std::string BaseNameAndTrimExtension(std::string_view path);

// The whole file. Errors: "open <path>: ...", "read <path>: ..." (a folder: "is a directory").
Result<std::string> ReadFile(const std::string& path);

// Owns an open file descriptor and closes it when it goes; -1 holds none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return fd_; }
  void Reset(int fd);
  void Close();

 private:
  int fd_ = -1;
};

// Fills the buffer from fd as far as the file goes: a short read is followed by more reads, so the
// buffer is short only at the end of the file. The bytes read; 0 at the end of the file.
// Error: "read <path>: ..." (path names the file in the text only).
Result<std::size_t> ReadFull(int fd, std::span<std::uint8_t> buffer, const std::string& path);

// Shell-style match of a whole name: '*' any run of characters but '/', '?' one such character,
// "[a-z]" "[^0-9]" a class, '\' quotes the next character. Fails with "syntax error in pattern".
Result<bool> MatchGlob(std::string_view pattern, std::string_view name);

// Every entry below root (root included) that is not a folder and whose base name matches pattern,
// depth first, each folder's entries in byte order of their names, symbolic links not followed.
// Paths are root joined with the path below it. The first error stops the walk and is returned:
// "lstat <path>: ...", "open <folder>: ...", "syntax error in pattern" (checked before walking).
Result<std::vector<std::string>> Walk(const std::string& root, std::string_view pattern);
// The same walk, passing over what it cannot read below the root (a folder that cannot be opened
// or listed, an entry that cannot be examined): each such error is added to `skipped` and the walk
// goes on. An unusable root or a malformed pattern still fails.
Result<std::vector<std::string>> Walk(const std::string& root, std::string_view pattern, std::vector<Error>& skipped);

}  // namespace basekit
