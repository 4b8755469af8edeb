#pragma once
// Which program reads and which writes each section file of the configuration folder. The
// configuration hub reads every file of the folder besides these.

#include <span>
#include <string_view>

namespace confsections {

struct SectionUse {
  std::string_view file;
  std::string_view record;
  std::span<const std::string_view> readers;
  std::span<const std::string_view> writers;
  std::string_view note;  // what the writers column leaves out
};

std::span<const SectionUse> SectionUses();

}  // namespace confsections
