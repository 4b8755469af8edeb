/*
 * Registers an autoread entry on the device for each block of the scheme whose name contains
 * "RBACK", with the thresholds it is to be measured against. EchoFunc drives the work: it collects
 * the blocks, picks a table for each, looks up the block's structure and channel number, has
 * CreatePayload build the bytes and sends them through the communicator. The table number is
 * carried from one block to the next, so the order of the blocks can affect the result. A block
 * that fails at any step is logged and the loop goes on with the next.
 */
#include "src/echo_prog.h"

#include <bit>

#include "basekit/format.h"
#include "basekit/text.h"

namespace fwprime {
namespace {

struct Thresholds {
  float presence = 0;
  float limit = 0;
};

// The table of the block's kind; a block of another section keeps the current one.
int TableOf(const dsp::BlockInfo& info, int current) {
  // Section names are compared without regard to case, but the "-1" and "-2" marks are plain
  // substring searches, and "-1" is tried first: a FACTORY block holding both gets table 1. A
  // FACTORY block with neither mark falls through to `current`.
  if (basekit::EqualFold(info.Section, "INPUT") || basekit::EqualFold(info.Section, "INMETERS")) return 0;
  const bool factory = basekit::EqualFold(info.Section, "FACTORY");
  if (factory && info.Block.find("-1") != std::string::npos) return 1;
  if (factory && info.Block.find("-2") != std::string::npos) return 2;
  if (basekit::EqualFold(info.Section, "OUTPUT")) return 1;
  return current;
}

// Gives nullopt only when the channel list of table 0 or 1 is empty. An index outside a filled
// list borrows the first channel's values and logs that, with index + 1 to show the channel number
// counted from 1.
std::optional<Thresholds> ThresholdsFor(const ConfigMetadataStruct& config, int index, int table,
                                        basekit::Logger& log) {
  const auto beyond = [index](std::size_t size) { return index < 0 || static_cast<std::size_t>(index) >= size; };
  if (table == 0) {
    if (config.ChannelsIn.empty()) return std::nullopt;
    if (!beyond(config.ChannelsIn.size())) {
      return Thresholds{config.ChannelsIn[static_cast<std::size_t>(index)].PresenceTh,
                        config.ChannelsIn[static_cast<std::size_t>(index)].LimitTh};
    }
    const Thresholds first{config.ChannelsIn[0].PresenceTh, config.ChannelsIn[0].LimitTh};
    log.Debug("cannot find presence threshold for channel %d ( will be set to presence: %f , limit: %f )", index + 1,
              first.presence, first.limit);
    return first;
  }
  if (table == 1) {
    if (config.Channelsout.empty()) return std::nullopt;
    if (!beyond(config.Channelsout.size())) {
      return Thresholds{config.Channelsout[static_cast<std::size_t>(index)].PresenceTh, 0};
    }
    const Thresholds first{config.Channelsout[0].PresenceTh, 0};
    log.Debug("cannot find presence threshold for channel %d ( will be set to presence: %f , limit: 0 )", index + 1,
              first.presence);
    return first;
  }
  // Table 2 needs no channel in the config: both thresholds are zero and the block still gets a
  // payload.
  return Thresholds{};
}

// Lowest byte first, whatever the host's byte order: 1.0f is 0x3F800000 and goes out as 00 00 80
// 3F.
void AppendFloat(wirebus::Bytes& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

std::vector<dsp::BlockInfo> checkSectionBlocks(const dsp::Structure& scheme) {
  std::vector<dsp::BlockInfo> blocks;
  for (const auto& [section, channels] : scheme.Sections) {
    for (const auto& [channel, channel_blocks] : channels) {
      for (const auto& [block, structure] : channel_blocks) {
        if (block.find("RBACK") != std::string::npos) blocks.push_back({section, channel, block});
      }
    }
  }
  return blocks;
}

// The first three characters are skipped unchecked, so "CHL004" hands "004" to ParseInt. The
// length check also keeps substr(3) from throwing on shorter names.
basekit::Result<int> getChNumberFromName(std::string_view channel) {
  if (channel.size() <= 2) return basekit::Fail(basekit::Format("wrong channel name %s", channel));
  auto number = basekit::ParseInt(channel.substr(3));
  if (!number) return std::unexpected(number.error());
  return static_cast<int>(*number);
}

std::optional<wirebus::Bytes> CreatePayload(const ConfigMetadataStruct& config, const dsp::BlockStructure& block,
                                            int index, int table, basekit::Logger& log) {
  const std::optional<Thresholds> thresholds = ThresholdsFor(config, index, table, log);
  if (!thresholds) return std::nullopt;
  // Thirteen bytes in all: five here, then two floats of four. Block_n goes high byte first,
  // unlike the floats: index 2, table 0 and block 300 (0x012C) give 02 00 01 2C 00.
  wirebus::Bytes payload = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(table),
                            static_cast<std::uint8_t>(block.Block_n >> 8), static_cast<std::uint8_t>(block.Block_n), 0};
  AppendFloat(payload, thresholds->presence);
  AppendFloat(payload, thresholds->limit);
  return payload;
}

void EchoFunc(wirebus::Communicator& comm, const dsp::Structure& scheme, const ConfigMetadataStruct& config,
              basekit::Logger& log) {
  log.Debug("[INFO] Autosend-Tables : 0 = input , 1 = output , 2 = limiters");
  int table = 0;
  for (const dsp::BlockInfo& info : checkSectionBlocks(scheme)) {
    // Updated before any step that can skip the block, so even a skipped block sets the table that
    // later ones may inherit.
    table = TableOf(info, table);
    log.Debug("now programming %+v ( autosend-table %d ) ...", info, table);
    auto block = dsp::GetBlockStructure(info.Section, info.Channel, info.Block, scheme);
    if (!block) {
      log.Error("error getting block's %+v info : %+v", info, block.error());
      log.Warning("skipping block %+v", info);
      continue;
    }
    auto channel = getChNumberFromName(info.Channel);
    if (!channel) {
      log.Error("error getting channel number : %+v", channel.error());
      log.Warning("skipping block %+v", info);
      continue;
    }
    // Channel numbers start at 1; a lower one has no index, and without thresholds of its kind a
    // block has nothing to be measured against.
    std::optional<wirebus::Bytes> payload;
    if (*channel >= 1) payload = CreatePayload(config, **block, *channel - 1, table, log);
    if (!payload) {
      log.Error("cannot find thresholds for block %+v", info);
      log.Warning("skipping block %+v", info);
      continue;
    }
    if (const wirebus::Reply added = comm.DspCmdAutoreadAdd(*payload); !added.ok()) {
      log.Error("error setting autoread for block %+v on table %d : %v", info, table, *added.error);
    }
  }
}

}  // namespace fwprime
