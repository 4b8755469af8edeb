#pragma once
// A temporary folder for one test, removed with everything in it afterwards, and the two ways a
// section file is written.

#include <filesystem>
#include <fstream>
#include <string>

#include "progtest/temp_folder.h"

namespace confhub::testing {

using progtest::TempFolder;

// Writes the file in place, as an editor that truncates and writes does.
inline void WriteInPlace(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  out << text;
}

// Replaces the file by a new one renamed over it, as every program of the system writes.
inline void WriteByRename(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new.tmp";
  WriteInPlace(temporary, text);
  std::filesystem::rename(temporary, path);
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace confhub::testing
