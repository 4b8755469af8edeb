#pragma once
// A temporary folder for one test or benchmark, removed with everything in it at the end.

#include <string>
#include <string_view>

namespace progtest {

class TempFolder {
 public:
  // A new folder below the system's temporary folder, named after `prefix`; throws
  // std::runtime_error when none can be made.
  explicit TempFolder(std::string_view prefix = "progtest");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Root() const { return root_; }
  std::string PathOf(std::string_view name) const { return root_ + "/" + std::string(name); }

  // Writes `text` to the file `name` below the folder, making the folders on the way; its path.
  std::string Put(std::string_view name, std::string_view text) const;
  // The file's text, or "" when it cannot be read.
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::string root_;
};

}  // namespace progtest
