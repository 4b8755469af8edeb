#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "basekit/error.h"

namespace nvdump {

// The whole record in the file at `path`, created or emptied (mode 0644), flushed to storage.
// Errors: "cannot create binary file: %+v", "cannot write binary file %s: %s ", "cannot write all the
// datas: written %d/%d", or the flush's or the close's error.
basekit::Result<void> writeBinFile(std::span<const std::uint8_t> bytes, const std::string& path);

}  // namespace nvdump
