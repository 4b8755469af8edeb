/*
 * Turns the configuration folder into a list of section names, then maps a name back to a path
 * directly in that folder and reads the text there.
 */
#include "src/sections.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/text.h"

namespace confhub {
namespace {

// Compared with the whole base name, so "Groups.json" is left out while "groups2.json" stays a
// section.
constexpr std::array<std::string_view, 4> kLeftOut = {"bypassed", "fir", "groups", "impedances"};

}  // namespace

std::vector<std::string> DiscoverSections(const std::string& folder) {
  std::vector<std::string> sections;
  auto paths = basekit::Walk(folder, "*.json");
  // A failed walk is not logged here and looks to the caller like a folder without sections.
  if (!paths) return sections;
  for (const std::string& path : *paths) {
    std::string name = basekit::BaseNameAndTrimExtension(path);
    const bool left_out = std::ranges::any_of(kLeftOut, [&](std::string_view out) { return basekit::EqualFold(name, out); });
    // A name found twice (a.json and sub/a.json) is one section: its file is the folder's a.json.
    if (left_out || std::ranges::find(sections, name) != sections.end()) continue;
    sections.push_back(std::move(name));
  }
  return sections;
}

std::string SectionPath(const std::string& folder, const std::string& name) {
  // Works on the text alone, so the file need not exist: "/data/./conf/" and "eq" give
  // "/data/conf/eq.json".
  return (std::filesystem::path(folder) / (name + ".json")).lexically_normal().string();
}

basekit::Result<std::string> ReadSection(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) log.Error("Cannot read file %s : %+v", path, text.error());
  return text;
}

}  // namespace confhub
