#include "boardbus/dsp/bypass.h"

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace dsp {

std::string BypassKey(const BlockInfo& info) {
  const BlockInfo upper = Upper(info);
  return upper.Section + "_" + upper.Channel + "_" + upper.Block;
}

std::optional<BlockInfo> convertBypassKeyToBlockInfo(std::string_view key) {
  const std::size_t first = key.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = key.find('_', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return Upper({std::string(key.substr(0, first)), std::string(key.substr(first + 1, second - first - 1)),
                std::string(key.substr(second + 1))});
}

BypassMap LoadBypassMap(const std::string& path, basekit::Logger& log) {
  if (path.empty()) return {};
  auto text = basekit::ReadFile(path);
  if (!text) {
    log.Warning("cannot read bypasss map file (%+v) , map will be empty", text.error());
    return {};
  }
  BypassMap map;
  if (auto decoded = jsontext::Unmarshal(*text, map); !decoded) {
    log.Error("cannot initialize bypasss map: %+v", decoded.error());
    log.Warning("cannot initialize the bypass map, will be empty");
    return {};
  }
  return map;
}

basekit::Result<void> writeBypassMapOnFile(const std::string& path, const BypassMap& map) {
  if (path.empty()) return basekit::Fail("error : no bypass map file");
  auto text = jsontext::Marshal(map);
  if (!text) return std::unexpected(text.error());
  return basekit::Write(path, *text);
}

basekit::Result<void> setBypassProperty(Structure& structure, const BlockInfo& info, bool bypass) {
  const BlockInfo upper = Upper(info);
  auto section = structure.Sections.find(upper.Section);
  if (section != structure.Sections.end()) {
    auto channel = section->second.find(upper.Channel);
    if (channel != section->second.end()) {
      auto block = channel->second.find(upper.Block);
      if (block != channel->second.end()) {
        block->second.Bypass = bypass;
        return {};
      }
    }
  }
  return basekit::Fail(basekit::Format("error : cannot find %+v", upper));
}

void initBlockBypass(Structure& structure, const BypassMap& map, basekit::Logger& log) {
  for (const auto& [key, block] : map) {
    std::optional<BlockInfo> info = convertBypassKeyToBlockInfo(key);
    if (!info) {
      log.Error("error setting bypass true on %s: %s", key, "error : the key does not name a section, channel and block");
      continue;
    }
    if (auto set = setBypassProperty(structure, *info, true); !set) {
      log.Error("error setting bypass true on %+v: %+v", *info, set.error());
    }
  }
}

}  // namespace dsp
