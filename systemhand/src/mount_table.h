#pragma once
// The kernel's view of mount points: the process's mount table (/proc/self/mounts), one line per
// mounted file system, "<source> <mount point> <type> <options> 0 0", where a blank, a tab, a line
// feed or a backslash inside a field is written as an octal escape ("\040" for a blank).

#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace systemhand {

// The mount points of the table's text, in its order, escapes decoded.
std::vector<std::string> MountPoints(std::string_view table);

// Whether `path` (absolute, links resolved) is the root of a mounted file system: it lies on another
// file system than its parent folder, or the table at `table_path` names it as a mount point. Fails
// only when the table cannot be read.
basekit::Result<bool> IsMountPoint(const std::string& path, const std::string& table_path);

}  // namespace systemhand
