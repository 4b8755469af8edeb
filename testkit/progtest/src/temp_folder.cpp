/*
 * Makes a uniquely named folder for a test, reads and writes files below it by relative name, and
 * deletes the whole tree on destruction.
 */
#include "progtest/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace progtest {

TempFolder::TempFolder(std::string_view prefix) {
  // mkdtemp overwrites the six X in place, so the string holds the real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
  // The resolved path, so that paths built from it read as the program under test resolves them.
  root_ = std::filesystem::canonical(pattern).string();
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempFolder::Put(std::string_view name, std::string_view text) const {
  const std::string path = PathOf(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string TempFolder::Read(std::string_view name) const {
  // A file that cannot be opened reads as an empty string; Has tells the two apart.
  std::ifstream in(PathOf(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempFolder::Has(std::string_view name) const { return std::filesystem::exists(PathOf(name)); }

}  // namespace progtest
