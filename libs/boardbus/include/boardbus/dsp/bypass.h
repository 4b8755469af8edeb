#pragma once
// The bypass map: blocks whose processing is neutralised, each with its complete state from before,
// so that it can be restored; kept across restarts in a file, one compact JSON object, keys sorted.

#include <string>
#include <string_view>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/dsp/scheme.h"

namespace dsp {

// SECTION_CHANNEL_BLOCK, the three names upper-cased.
std::string BypassKey(const BlockInfo& info);
// A key split at its first two "_": a block name holding "_" keeps it. Nothing for a key with fewer
// than three parts.
std::optional<BlockInfo> convertBypassKeyToBlockInfo(std::string_view key);

// The map in its file. An empty path, an unreadable file or malformed content give an empty map,
// with the warnings the device has always logged.
BypassMap LoadBypassMap(const std::string& path, basekit::Logger& log);
// Rewrites the file whole, atomically; an empty path fails.
basekit::Result<void> writeBypassMapOnFile(const std::string& path, const BypassMap& map);

// Flags every block named in the map; a key that names no block of the scheme (or cannot be split)
// is logged and stays in the map.
void initBlockBypass(Structure& structure, const BypassMap& map, basekit::Logger& log);

// Sets a block's flag in the scheme; "error : cannot find {...}" when it has no such block.
basekit::Result<void> setBypassProperty(Structure& structure, const BlockInfo& info, bool bypass);

}  // namespace dsp
