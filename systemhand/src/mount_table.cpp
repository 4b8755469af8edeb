/*
 * Tells whether a path is a mount point, by two tests in turn. The cheap one compares the path's
 * device number with its parent folder's. When that settles nothing, the mount table is read
 * afresh and its decoded second fields are searched for the exact path.
 */
#include "src/mount_table.h"

#include <sys/stat.h>

#include <algorithm>

#include "basekit/files.h"
#include "basekit/text.h"

namespace systemhand {
namespace {

// Turns three octal digits after a backslash into one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a
// blank. A backslash without three such digits is copied unchanged.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// "/mnt/share" gives "/mnt"; "/mnt" and "/" both give "/".
std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> MountPoints(std::string_view table) {
  std::vector<std::string> points;
  for (const std::string& line : basekit::Split(table, "\n")) {
    std::vector<std::string> fields;
    for (std::string& field : basekit::Split(line, " ")) {
      if (!field.empty()) fields.push_back(std::move(field));
    }
    if (fields.size() >= 2) points.push_back(Unescape(fields[1]));
  }
  return points;
}

basekit::Result<bool> IsMountPoint(const std::string& path, const std::string& table_path) {
  struct stat self {};
  struct stat parent {};
  // Equal devices prove nothing, since a bind mount can share its parent's device; these cases and
  // a failed stat go on to the table.
  if (::stat(path.c_str(), &self) == 0 && ::stat(Parent(path).c_str(), &parent) == 0 && self.st_dev != parent.st_dev) {
    return true;
  }
  auto table = basekit::ReadFile(table_path);
  if (!table) return basekit::Fail(table.error());
  const auto points = MountPoints(*table);
  return std::ranges::find(points, path) != points.end();
}

}  // namespace systemhand
