#pragma once
// A whole file written in place and flushed to storage.

#include <string>
#include <string_view>

#include "basekit/error.h"

namespace serpiogate {

// Opens `path` for reading and writing (created 0666 before the umask, truncated), writes all of
// `data`, flushes it to stable storage and closes it; the first failing step's error is returned
// ("open <path>: ...", "write <path>: ...", "sync <path>: ...", "close <path>: ..."). Unlike
// basekit::Write this does not replace the file atomically: the security area saves its section
// this way. Concurrent calls on one path are the caller's to order.
basekit::Result<void> WriteFileSync(const std::string& path, std::string_view data);

}  // namespace serpiogate
