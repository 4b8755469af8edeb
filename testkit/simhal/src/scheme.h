#pragma once
// The DSP scheme as the hardware daemon holds it: sections of channels ("CHL001", ...) of blocks of
// parameters, each parameter with its present value and its limits, and the map of bypassed blocks.
// Every DSP operation that the daemon serves on the scheme is a method here. Section, channel, block
// and parameter names are upper-cased before lookup unless a method says otherwise. Not thread-safe:
// the daemon's lock guards it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"
#include "basekit/format.h"
#include "presets.h"

namespace simhal {

struct Parameter {
  float value = 0;
  float min = 0;
  float max = 0;  // min == max: the parameter has no range
};

struct Block {
  std::string type;  // a filter block's filter type name, else the kind of block
  std::uint8_t tipo = 0;
  std::uint32_t block_n = 0;
  std::uint16_t dsp_addr = 0;
  int page = 0;
  std::map<std::string, Parameter> parameters;
  bool bypass = false;
};

using ChannelBlocks = std::map<std::string, Block>;
using SectionChannels = std::map<std::string, ChannelBlocks>;

struct Structure {
  std::string project_name;
  std::string project_revision;
  int fs = 0;
  std::map<std::string, SectionChannels> sections;
};

struct BlockAddress {
  std::string section;
  std::string channel;
  std::string block;
};
inline basekit::Fields FormatFields(const BlockAddress& a) {
  return {{"Section", a.section}, {"Channel", a.channel}, {"Block", a.block}};
}

// One parameter whose value was written, for the "dsp" notifications.
struct ValueChange {
  BlockAddress address;
  std::string parameter;
  float value = 0;
};

class Scheme {
 public:
  // Decodes a scheme file; member names match without regard to case, "POINTSPAGE" is dropped.
  static basekit::Result<Scheme> Parse(std::string_view json);

  const Structure& structure() const { return structure_; }

  // The whole structure (project, revision, fs, structure), compact, map keys in byte order.
  std::string Json() const;
  // The sections map alone, without the blocks whose name holds "-".
  std::string ValorizedJson() const;
  // The blocks of one channel of one section.
  basekit::Result<std::string> ChannelJson(std::string_view section, std::string_view channel) const;
  // The channels of a section named exactly as given.
  basekit::Result<int> CountChannels(std::string_view section) const;
  // The amplifier's output channels: those of the OUTPUT section.
  int OutputChannels() const;

  basekit::Result<float> Value(const BlockAddress& address, std::string_view parameter) const;
  // Writes a parameter, brought into its limits; gives the value stored.
  basekit::Result<float> SetValue(const BlockAddress& address, std::string_view parameter, float value);
  basekit::Result<float> AddToValue(const BlockAddress& address, std::string_view parameter, float step);
  basekit::Result<std::string> FilterType(const BlockAddress& address) const;
  basekit::Result<void> SetFilterType(const BlockAddress& address, std::string_view name);

  basekit::Result<void> Bypass(const BlockAddress& address);
  basekit::Result<void> Restore(const BlockAddress& address);
  basekit::Result<void> ToggleBypass(const BlockAddress& address);
  bool IsBypassed(const BlockAddress& address) const;
  // The block as it was before it was bypassed.
  basekit::Result<Block> BypassedBlock(const BlockAddress& address) const;
  // The bypass map: "SECTION_CHANNEL_BLOCK" -> the block before its bypass.
  std::string BypassedMapJson() const;

  basekit::Result<void> ResetBlock(const BlockAddress& address);
  // Resets every block of the channel that has a default.
  basekit::Result<void> ResetChannel(std::string_view section, std::string_view channel);
  basekit::Result<void> CopyFilters(std::string_view section, std::string_view from, std::string_view to);
  // One equaliser setting on every listed filter block; the limits are those of the first block.
  basekit::Result<void> SetEq(const std::vector<BlockAddress>& blocks, float freq, float boost, float q, float polarity);
  // Writes a section's content (channel -> block -> block structure, as JSON text) to the DSP. The
  // checked form finds the section, channels and blocks by the names as given and refuses content
  // that does not fit; the other upper-cases and skips what it does not find.
  basekit::Result<void> ApplySection(std::string_view section, std::string_view content, bool checked);

  // Writes a factory preset into the FACTORY blocks of a channel, then `volume` into its VOLUME-2.
  basekit::Result<void> ApplyPreset(const FactoryPreset& preset, std::string_view channel, float volume);
  // The factory preset that the channel's FACTORY blocks hold now.
  basekit::Result<FactoryPreset> ReadPreset(std::string_view channel) const;

  // The parameters written since the last call, in order.
  std::vector<ValueChange> TakeChanges();

 private:
  Block* Find(const BlockAddress& upper);
  const Block* Find(const BlockAddress& upper) const;
  basekit::Result<Block*> Existing(const BlockAddress& upper);
  // Stores a value brought into the parameter's limits; `always` records the write even when the
  // value does not change.
  basekit::Result<float> Write(const BlockAddress& upper, std::string_view parameter, float value, bool always);
  basekit::Result<void> WriteFilter(const BlockAddress& upper, std::string_view type, float freq, float boost,
                                    float q, float polarity);
  basekit::Result<void> WriteBlock(const BlockAddress& upper, const Block& given);
  basekit::Result<void> Neutralise(const BlockAddress& upper, Block& block);

  Structure structure_;
  std::map<std::string, Block> bypassed_;
  std::vector<ValueChange> changes_;
};

}  // namespace simhal
