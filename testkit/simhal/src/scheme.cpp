/*
 * Holds a DSP scheme in memory as a tree of sections, channels, blocks and parameters, and reads,
 * changes and prints it. Once parsed, parameter values change only through Write, which clamps
 * them and queues a ValueChange for TakeChanges to hand over; filter types are set straight in the
 * tree and queue nothing. Bypass keeps a copy of the block in a map beside the tree, and Restore
 * writes that copy back. The longer operations are built from these steps, and one that fails
 * midway leaves its earlier writes in place.
 */
#include "scheme.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "basekit/text.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace simhal {

// ---- JSON form ------------------------------------------------------------------------------------

basekit::Result<void> Decode(const nlohmann::json& object, Parameter& parameter) {
  jsontext::ObjectReader in(object);
  in.Read("value", parameter.value).Read("min", parameter.min).Read("max", parameter.max);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Block& block) {
  jsontext::ObjectReader in(object);
  in.Read("type", block.type).Read("tipo", block.tipo).Read("block_n", block.block_n);
  in.Read("dsp_addr", block.dsp_addr).Read("page", block.page).Read("parameters", block.parameters);
  in.Read("bypass", block.bypass);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Structure& structure) {
  jsontext::ObjectReader in(object);
  in.Read("projectname", structure.project_name).Read("projectrevision", structure.project_revision);
  in.Read("fs", structure.fs).Read("structure", structure.sections);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const Parameter& parameter) {
  out.BeginObject();
  out.Field("value", parameter.value);
  out.Field("min", parameter.min);
  out.Field("max", parameter.max);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Block& block) {
  out.BeginObject();
  out.Field("type", block.type);
  out.Field("tipo", block.tipo);
  out.Field("block_n", block.block_n);
  out.Field("dsp_addr", block.dsp_addr);
  out.Field("page", block.page);
  out.Field("parameters", block.parameters);
  out.Field("bypass", block.bypass);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Structure& structure) {
  out.BeginObject();
  out.Field("projectname", structure.project_name);
  out.Field("projectrevision", structure.project_revision);
  out.Field("fs", structure.fs);
  out.Field("structure", structure.sections);
  out.EndObject();
}

namespace {

// Values stay finite (the decoder takes no other and writes are clamped or parsed finite), so the
// writer cannot fail.
template <class T>
std::string Compact(const T& value) {
  return jsontext::Marshal(value).value_or("");
}

// A plain substring test, by which block kinds are told apart: VOLUME and VOLUME-2 both hold
// "VOLUME". It minds case, so block names must be in upper case already.
bool Holds(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

bool HoldsAny(std::string_view name, std::initializer_list<std::string_view> parts) {
  return std::ranges::any_of(parts, [name](std::string_view part) { return Holds(name, part); });
}

// Parameters that the DSP never takes from outside.
bool Writable(std::string_view parameter) {
  for (std::string_view fixed : {"CURVEADDR", "KWIDTH", "RATIO", "POINTSPAGE"}) {
    if (basekit::EqualFold(parameter, fixed)) return false;
  }
  return true;
}

// The tree and the bypass map are searched by exact key, so an address from outside has to pass
// through here first. Doing it twice changes nothing, so methods that call it also take an
// upper-case address.
BlockAddress Upper(const BlockAddress& address) {
  return {basekit::ToUpper(address.section), basekit::ToUpper(address.channel), basekit::ToUpper(address.block)};
}

// Section OUTPUT, channel 1, block MUTE01 gives "OUTPUT_1_MUTE01". The address must be in upper
// case, or the same block would get a second key.
std::string BypassKey(const BlockAddress& upper) { return upper.section + "_" + upper.channel + "_" + upper.block; }

struct FilterName {
  int code;
  std::string_view canonical;
  std::string_view other;
};
constexpr std::array<FilterName, 10> kFilterTypes{{
    {2, "LS_FILTER", "LOWSHELVING"},
    {3, "HS_FILTER", "HIGHSHELVING"},
    {4, "PARAMETRIC_FILTER", "PEAKING"},
    {5, "LP_FILTER_NO_GAIN", ""},
    {6, "BP_FILTER", ""},
    {7, "HP_FILTER_NO_GAIN", ""},
    {16, "HP_BUTT_FILTER", "HPBUTTERWORTH"},
    {17, "LP_FILTER", "LOWPASS"},
    {18, "HP_FILTER", "HIGHPASS"},
    {48, "LP_BUTT_FILTER", "LPBUTTERWORTH"},
}};

// Takes either spelling in any case: "lowpass" finds the LP_FILTER entry. The pointer leads into
// the constant table, so it stays valid for the whole run.
basekit::Result<const FilterName*> FindFilterType(std::string_view name) {
  const std::string upper = basekit::ToUpper(name);
  for (const auto& filter : kFilterTypes) {
    // Without the test for an empty alias, an empty name would match LP_FILTER_NO_GAIN, the first
    // entry that has none.
    if (upper == filter.canonical || (!filter.other.empty() && upper == filter.other)) return &filter;
  }
  return basekit::Fail(basekit::Format("filter name '%s' not valid", name));
}

float ParameterOr(const Block& block, std::string_view name, float fallback) {
  auto found = block.parameters.find(std::string(name));
  return found == block.parameters.end() ? fallback : found->second.value;
}

}  // namespace

// Decodes into a fresh scheme and tidies every block before handing it out, so a failure leaves
// nothing half built. The loaded values queue no changes.
basekit::Result<Scheme> Scheme::Parse(std::string_view json) {
  Scheme scheme;
  if (auto decoded = jsontext::Unmarshal(json, scheme.structure_); !decoded) return basekit::Fail(decoded.error());
  for (auto& [section_name, section] : scheme.structure_.sections) {
    for (auto& [channel_name, channel] : section) {
      for (auto& [block_name, block] : channel) {
        block.parameters.erase("POINTSPAGE");
        // The bypass map starts empty, and a block's flag follows the map.
        block.bypass = false;
      }
    }
  }
  return scheme;
}

std::string Scheme::Json() const { return Compact(structure_); }

// Works on a copy, so blocks with a hyphen in their name, such as VOLUME-2, go missing only from
// the output. The project fields are left out as well: the JSON starts at the sections.
std::string Scheme::ValorizedJson() const {
  auto sections = structure_.sections;
  for (auto& [section_name, section] : sections) {
    for (auto& [channel_name, channel] : section) {
      std::erase_if(channel, [](const auto& entry) { return Holds(entry.first, "-"); });
    }
  }
  return Compact(sections);
}

basekit::Result<std::string> Scheme::ChannelJson(std::string_view section, std::string_view channel) const {
  auto found_section = structure_.sections.find(basekit::ToUpper(section));
  if (found_section != structure_.sections.end()) {
    auto found_channel = found_section->second.find(basekit::ToUpper(channel));
    if (found_channel != found_section->second.end()) return Compact(found_channel->second);
  }
  return basekit::Fail(basekit::Format("error: channel %s not found in section %s", channel, section));
}

// Looks the section up exactly as spelt, without upper-casing it, and takes a missing one as an
// error where OutputChannels counts it as 0.
basekit::Result<int> Scheme::CountChannels(std::string_view section) const {
  auto found = structure_.sections.find(std::string(section));
  if (found == structure_.sections.end()) return basekit::Fail(basekit::Format("section %s not found", section));
  return static_cast<int>(found->second.size());
}

int Scheme::OutputChannels() const {
  auto found = structure_.sections.find("OUTPUT");
  return found == structure_.sections.end() ? 0 : static_cast<int>(found->second.size());
}

Block* Scheme::Find(const BlockAddress& upper) {
  return const_cast<Block*>(std::as_const(*this).Find(upper));
}

// Expects an upper-case address and gives null at the first level that is missing. The pointer
// leads into the tree itself, so a write through the non-const form changes the scheme.
const Block* Scheme::Find(const BlockAddress& upper) const {
  auto section = structure_.sections.find(upper.section);
  if (section == structure_.sections.end()) return nullptr;
  auto channel = section->second.find(upper.channel);
  if (channel == section->second.end()) return nullptr;
  auto block = channel->second.find(upper.block);
  return block == channel->second.end() ? nullptr : &block->second;
}

basekit::Result<Block*> Scheme::Existing(const BlockAddress& upper) {
  if (Block* block = Find(upper)) return block;
  return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
}

basekit::Result<float> Scheme::Value(const BlockAddress& address, std::string_view parameter) const {
  const BlockAddress upper = Upper(address);
  const Block* block = Find(upper);
  if (block == nullptr) return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
  const std::string name = basekit::ToUpper(parameter);
  auto found = block->parameters.find(name);
  if (found == block->parameters.end()) {
    return basekit::Fail(basekit::Format("cannot find parameter %s in block %+v", name, upper));
  }
  return found->second.value;
}

// Returns the value as stored, which can differ from the one asked for. With always set, the
// change is queued even when the value stays the same; otherwise rewriting the present value
// queues nothing. The address must be in upper case, the parameter name need not be.
basekit::Result<float> Scheme::Write(const BlockAddress& upper, std::string_view parameter, float value, bool always) {
  auto block = Existing(upper);
  if (!block) return basekit::Fail(block.error());
  const std::string name = basekit::ToUpper(parameter);
  auto found = (*block)->parameters.find(name);
  if (found == (*block)->parameters.end()) {
    return basekit::Fail(basekit::Format("cannot find parameter %s in block %+v", name, upper));
  }
  Parameter& stored = found->second;
  // Equal limits mean that the parameter has none, so a range of 0 to 0 does not force everything
  // to 0. With limits of -144 and 0, a gain of 6 is stored, queued and returned as 0.
  if (stored.min != stored.max) value = std::clamp(value, stored.min, stored.max);
  if (always || stored.value != value) {
    stored.value = value;
    changes_.push_back({upper, name, value});
  }
  return value;
}

// Stricter than Write: it refuses blocks with RBACK in their name and the fixed parameters. It
// also queues a change for an equal value, so setting the same value twice shows up twice in
// TakeChanges.
basekit::Result<float> Scheme::SetValue(const BlockAddress& address, std::string_view parameter, float value) {
  const BlockAddress upper = Upper(address);
  if (Holds(upper.block, "RBACK") || !Writable(parameter)) {
    return basekit::Fail(basekit::Format("error: write on block %s not allowed", upper.block));
  }
  return Write(upper, parameter, value, true);
}

// The step goes on top of the stored value and SetValue clamps the sum: with an upper limit of 0,
// -2 and a step of 5 give 0, not 3. An unknown block or parameter fails at the read, before
// anything changes.
basekit::Result<float> Scheme::AddToValue(const BlockAddress& address, std::string_view parameter, float step) {
  auto present = Value(address, parameter);
  if (!present) return present;
  return SetValue(address, parameter, *present + step);
}

basekit::Result<std::string> Scheme::FilterType(const BlockAddress& address) const {
  const BlockAddress upper = Upper(address);
  const Block* block = Find(upper);
  if (block == nullptr) return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
  return block->type;
}

// Both the wanted and the present type must be in the table, so a block whose type is not a filter
// name cannot be turned into a filter. The type is stored in its canonical spelling: "peaking"
// becomes PARAMETRIC_FILTER.
basekit::Result<void> Scheme::SetFilterType(const BlockAddress& address, std::string_view name) {
  auto block = Existing(Upper(address));
  if (!block) return basekit::Fail(block.error());
  auto wanted = FindFilterType(name);
  if (!wanted) return basekit::Fail(wanted.error());
  auto present = FindFilterType((*block)->type);
  if (!present) return basekit::Fail(present.error());
  (*block)->type = std::string((*wanted)->canonical);
  return {};
}

basekit::Result<void> Scheme::WriteFilter(const BlockAddress& upper, std::string_view type, float freq, float boost,
                                          float q, float polarity) {
  if (auto set = SetFilterType(upper, type); !set) return set;
  for (auto [name, value] : {std::pair{"FREQ", freq}, {"BOOST", boost}, {"Q", q}, {"POLARITY", polarity}}) {
    if (auto written = Write(upper, name, value, false); !written) return basekit::Fail(written.error());
  }
  return {};
}

// ---- Bypass ---------------------------------------------------------------------------------------

basekit::Result<void> Scheme::Neutralise(const BlockAddress& upper, Block& block) {
  using Values = std::initializer_list<std::pair<const char*, float>>;
  auto write = [&](Values values) -> basekit::Result<void> {
    for (auto [name, value] : values) {
      if (auto written = Write(upper, name, value, false); !written) return basekit::Fail(written.error());
    }
    return {};
  };
  if (Holds(upper.block, "FILTER")) {
    block.type = "PARAMETRIC_FILTER";
    return {};
  }
  if (Holds(upper.block, "RMSCMP")) return write({{"CURVA_STD", 21}, {"HOLD", 240}, {"DECAY", 20}});
  if (Holds(upper.block, "PKCOMP")) return write({{"CURVA_STD", 40}, {"DECAY", 800}, {"HOLD", 50}});
  // Of the callers here, only ResetBlock arrives with a ROUTER or SIGDTC block; Bypass turns them
  // away.
  if (Holds(upper.block, "ROUTER")) return write({{"INPSEL", 0}, {"OUTGAIN", 0}});
  if (Holds(upper.block, "SIGDTC")) return write({{"THRESHOLD", -60}, {"TRIGTIME", 2}});
  if (HoldsAny(upper.block, {"VOLUME", "RTCRS"})) return write({{"GAIN", -144}});
  return basekit::Fail(basekit::Format("cannot bypass block type %+v", upper));
}

// The block's kind and state are checked before anything is written. A VOLUME block at -144 shows
// the special case below: the first toggle opens it to 0 without a map entry, the second keeps the
// 0 and writes -144, and the third restores 0.
basekit::Result<void> Scheme::Bypass(const BlockAddress& address) {
  const BlockAddress upper = Upper(address);
  Block* block = Find(upper);
  if (block == nullptr) return basekit::Fail(basekit::Format("error : cannot find %+v", upper));
  if (!HoldsAny(upper.block, {"FILTER", "RMSCMP", "PKCOMP", "VOLUME", "RTCRS"})) {
    return basekit::Fail(basekit::Format("error : cannot bypass %s , block's type not supported", address.block));
  }
  const std::string key = BypassKey(upper);
  if (bypassed_.contains(key)) return basekit::Fail(basekit::Format("block %+v already bypassed", upper));
  // A volume already at the bottom is bypassed by opening it; nothing is kept to restore.
  if (HoldsAny(upper.block, {"VOLUME", "RTCRS"}) && ParameterOr(*block, "GAIN", 0) == -144) {
    auto written = Write(upper, "GAIN", 0, false);
    return written ? basekit::Result<void>{} : basekit::Fail(written.error());
  }
  // The copy must be taken before Neutralise, which overwrites the very values that Restore needs.
  Block saved = *block;
  if (auto neutral = Neutralise(upper, *block); !neutral) return neutral;
  saved.bypass = true;
  bypassed_[key] = std::move(saved);
  block->bypass = true;
  return {};
}

// Writes the kept values over whatever the block holds now, so changes made to them while it was
// bypassed are lost.
basekit::Result<void> Scheme::Restore(const BlockAddress& address) {
  const BlockAddress upper = Upper(address);
  auto found = bypassed_.find(BypassKey(upper));
  if (found == bypassed_.end()) {
    return basekit::Fail(basekit::Format("error : block %+v not found on bypass map", upper));
  }
  const Block saved = found->second;
  auto block = Existing(upper);
  if (!block) return basekit::Fail(basekit::Format("cannot restore bypassed block %+v : %+v", upper, block.error()));
  if (Holds(upper.block, "FILTER")) (*block)->type = saved.type;
  for (const auto& [name, parameter] : saved.parameters) {
    if (!Writable(name)) continue;
    // Values that did not move queue nothing: an RMSCMP block whose CURVA_STD went from 10 to 21
    // queues the 10 again, while its RMS, which bypassing left alone, stays out of the queue.
    if (auto written = Write(upper, name, parameter.value, false); !written) {
      return basekit::Fail(basekit::Format("cannot restore bypassed block %+v : %+v", upper, written.error()));
    }
  }
  // Comes last, so that after a failed write the entry is still there and Restore can be called
  // again.
  bypassed_.erase(found);
  (*block)->bypass = false;
  return {};
}

basekit::Result<void> Scheme::ToggleBypass(const BlockAddress& address) {
  return IsBypassed(address) ? Restore(address) : Bypass(address);
}

bool Scheme::IsBypassed(const BlockAddress& address) const { return bypassed_.contains(BypassKey(Upper(address))); }

basekit::Result<Block> Scheme::BypassedBlock(const BlockAddress& address) const {
  const BlockAddress upper = Upper(address);
  auto found = bypassed_.find(BypassKey(upper));
  if (found == bypassed_.end()) {
    return basekit::Fail(basekit::Format("error : block %+v not found on bypass map", upper));
  }
  return found->second;
}

std::string Scheme::BypassedMapJson() const { return Compact(bypassed_); }

// ---- Resets, copies, multichannel EQ --------------------------------------------------------------

namespace {

// Must name no kind that ResetBlock cannot handle, or ResetChannel would stop there with an
// invalid-block error. RTCRS is in neither.
bool HasDefault(std::string_view block) {
  return HoldsAny(block, {"FILTER", "RMSCMP", "PKCOMP", "DELAY", "MUTE", "POLAR", "VOLUME", "ROUTER", "SIGDTC", "NOISEG"});
}

}  // namespace

basekit::Result<void> Scheme::ResetBlock(const BlockAddress& address) {
  const BlockAddress upper = Upper(address);
  Block* block = Find(upper);
  if (block == nullptr) return basekit::Fail(basekit::Format("error : cannot find %+v", upper));
  auto set = [&](const char* name, float value) -> basekit::Result<void> {
    auto written = Write(upper, name, value, false);
    if (!written) return basekit::Fail(basekit::Format("error: cannot set block default values %+v", written.error()));
    return {};
  };
  // Clears a bypass before defaults are written; with the entry left in the map, a later Restore
  // would put the old values back over them.
  auto restore = [&] {
    if (IsBypassed(upper)) (void)Restore(upper);
  };
  const std::string& name = upper.block;
  if (Holds(name, "FILTER")) {
    restore();
    block->type = "PARAMETRIC_FILTER";
    return set("BOOST", 0);
  }
  // The default state of a compressor is bypassed, so the block ends up in the map with its
  // earlier values kept. The restore has to come first, because Bypass refuses a block that is
  // already in the map.
  if (HoldsAny(name, {"RMSCMP", "PKCOMP"})) {
    restore();
    auto bypassed = Bypass(upper);
    if (!bypassed) return basekit::Fail(basekit::Format("error: cannot set block default values %+v", bypassed.error()));
    return {};
  }
  if (Holds(name, "DELAY")) return set("DELAY", 0);
  if (Holds(name, "MUTE")) return set("ON_OFF", 0);
  if (Holds(name, "POLAR")) return set("INVERTER", 1);
  if (Holds(name, "VOLUME")) return set("GAIN", 0);
  if (HoldsAny(name, {"ROUTER", "SIGDTC"})) {
    restore();
    if (auto neutral = Neutralise(upper, *block); !neutral) {
      return basekit::Fail(basekit::Format("error: cannot set block default values %+v", neutral.error()));
    }
    return {};
  }
  if (Holds(name, "NOISEG")) {
    restore();
    if (auto threshold = set("THRESHOLD", -100); !threshold) return threshold;
    return set("TRIGTIME", 2);
  }
  return basekit::Fail(basekit::Format("error: invalid block %s", name));
}

// Blocks without a default, such as RTCRS ones, are passed over. The first block that fails ends
// the reset, with those before it already done.
basekit::Result<void> Scheme::ResetChannel(std::string_view section, std::string_view channel) {
  auto found_section = structure_.sections.find(basekit::ToUpper(section));
  if (found_section != structure_.sections.end()) {
    auto found_channel = found_section->second.find(basekit::ToUpper(channel));
    if (found_channel != found_section->second.end()) {
      std::vector<std::string> blocks;
      for (const auto& [name, block] : found_channel->second) {
        if (HasDefault(name)) blocks.push_back(name);
      }
      for (const auto& name : blocks) {
        if (auto reset = ResetBlock({found_section->first, found_channel->first, name}); !reset) return reset;
      }
      return {};
    }
  }
  return basekit::Fail(basekit::Format("error: channel %s not found in section %s", channel, section));
}

// Copies between two channels of one section, pairing filters by block name. Both channels are
// looked up before the first write.
basekit::Result<void> Scheme::CopyFilters(std::string_view section, std::string_view from, std::string_view to) {
  const std::string upper_section = basekit::ToUpper(section);
  const std::string source = basekit::ToUpper(from);
  const std::string destination = basekit::ToUpper(to);
  auto found = structure_.sections.find(upper_section);
  if (found == structure_.sections.end()) {
    return basekit::Fail(basekit::Format("error : cannot find section to copy %s", upper_section));
  }
  auto source_channel = found->second.find(source);
  if (source_channel == found->second.end()) {
    return basekit::Fail(basekit::Format("error : cannot find channel to copy section[%s]channel[%s]", upper_section, source));
  }
  if (!found->second.contains(destination)) {
    return basekit::Fail(basekit::Format("error : invalid destination section[%s]channel[%s]", upper_section, destination));
  }
  const ChannelBlocks blocks = source_channel->second;
  for (const auto& [name, block] : blocks) {
    if (!Holds(name, "FILTER")) continue;
    // The destination's own limits apply, and a filter name that it lacks ends the copy with an
    // error. A parameter missing from the source counts as 0.
    auto written = WriteFilter({upper_section, destination, name}, block.type, ParameterOr(block, "FREQ", 0),
                               ParameterOr(block, "BOOST", 0), ParameterOr(block, "Q", 0),
                               ParameterOr(block, "POLARITY", 0));
    if (!written) return written;
  }
  return {};
}

// Gives several filter blocks the same four values. Each block is checked to exist and to share
// the first one's type before any is written, so a mismatch changes nothing.
basekit::Result<void> Scheme::SetEq(const std::vector<BlockAddress>& blocks, float freq, float boost, float q,
                                    float polarity) {
  if (blocks.empty()) return {};
  std::vector<BlockAddress> upper;
  for (const auto& address : blocks) upper.push_back(Upper(address));
  auto first = Existing(upper.front());
  if (!first) return basekit::Fail(first.error());
  const Block reference = **first;
  for (const auto& address : upper) {
    auto block = Existing(address);
    if (!block) return basekit::Fail(block.error());
    if (!basekit::EqualFold((*block)->type, reference.type)) {
      return basekit::Fail(basekit::Format("wrong filter type %s for %s.%s.%s ( expected %s )", (*block)->type,
                                           address.section, address.channel, address.block, reference.type));
    }
  }
  std::pair<const char*, float> values[] = {{"FREQ", freq}, {"BOOST", boost}, {"Q", q}, {"POLARITY", polarity}};
  for (auto& [name, value] : values) {
    // Clamped to the first block's limits here, and to each block's own in Write. If the first
    // allows a BOOST of -12 to 12 and the second -15 to 15, a request for 20 gives 12 in both,
    // which keeps the blocks alike.
    auto limits = reference.parameters.find(name);
    if (limits != reference.parameters.end() && limits->second.min != limits->second.max) {
      value = std::clamp(value, limits->second.min, limits->second.max);
    }
  }
  for (const auto& address : upper) {
    for (const auto& [name, value] : values) (void)Write(address, name, value, false);
  }
  return {};
}

// From a given filter only the type and the four known parameters are taken, with missing ones
// counted as 0. Other blocks change just the parameters that are given.
basekit::Result<void> Scheme::WriteBlock(const BlockAddress& upper, const Block& given) {
  if (Holds(upper.block, "FILTER")) {
    return WriteFilter(upper, given.type, ParameterOr(given, "FREQ", 0), ParameterOr(given, "BOOST", 0),
                       ParameterOr(given, "Q", 0), ParameterOr(given, "POLARITY", 0));
  }
  for (const auto& [name, parameter] : given.parameters) {
    if (!Writable(name)) continue;
    if (auto written = Write(upper, name, parameter.value, false); !written) return basekit::Fail(written.error());
  }
  return {};
}

// Takes JSON of channels holding blocks and applies it to one section. The checked form wants
// names spelt as stored and reports the first failure; the unchecked form upper-cases them, passes
// over unknown blocks and carries on after a failed write.
basekit::Result<void> Scheme::ApplySection(std::string_view section, std::string_view content, bool checked) {
  SectionChannels given;
  if (auto decoded = jsontext::Unmarshal(content, given); !decoded) return decoded;
  const std::string name = checked ? std::string(section) : basekit::ToUpper(section);
  auto stored = structure_.sections.find(name);
  if (stored == structure_.sections.end()) return basekit::Fail(basekit::Format("error : section %s not found", section));
  if (checked) {
    // A first pass over the names alone, so that an unknown channel or block is reported before
    // anything is written.
    for (const auto& [channel_name, channel] : given) {
      auto stored_channel = stored->second.find(channel_name);
      if (stored_channel == stored->second.end()) {
        return basekit::Fail(basekit::Format("error : cannot find channel %s in section %s", channel_name, section));
      }
      for (const auto& [block_name, block] : channel) {
        if (!stored_channel->second.contains(block_name)) {
          return basekit::Fail(basekit::Format("error : cannot find block %s in section[%s]channel[%s]", block_name,
                                               section, channel_name));
        }
      }
    }
  }
  for (const auto& [channel_name, channel] : given) {
    for (const auto& [block_name, block] : channel) {
      const BlockAddress upper{name, basekit::ToUpper(channel_name), basekit::ToUpper(block_name)};
      if (Find(upper) == nullptr) continue;  // only the unchecked form gets here with an unknown block
      auto written = WriteBlock(upper, block);
      if (!written && checked) return written;
    }
  }
  return {};
}

// ---- Factory presets ------------------------------------------------------------------------------

basekit::Result<void> Scheme::ApplyPreset(const FactoryPreset& preset, std::string_view channel, float volume) {
  // Writes the preset into one channel of the FACTORY section: filters, then compressors, then
  // scalars, then the volume. It stops at the first error, and what was written up to then stays.
  const std::string upper_channel = basekit::ToUpper(channel);
  // A block missing from the channel is left out; a bypassed one is restored before it is written.
  auto target = [&](const std::string& block) -> std::optional<BlockAddress> {
    BlockAddress address{"FACTORY", upper_channel, block};
    if (Find(address) == nullptr) return std::nullopt;
    if (IsBypassed(address)) (void)Restore(address);
    return address;
  };
  auto write = [&](const BlockAddress& address, const char* name, std::optional<float> value) -> basekit::Result<void> {
    if (!value) return {};
    if (auto written = Write(address, name, *value, false); !written) {
      return basekit::Fail(basekit::Format("error setting section[%s]channel[%s]block[%s].%s = %f : %v", address.section,
                                           address.channel, address.block, name, *value, written.error()));
    }
    return {};
  };
  using Fields = std::initializer_list<std::pair<const char*, std::optional<float>>>;
  auto write_all = [&](const BlockAddress& address, Fields fields) -> basekit::Result<void> {
    for (const auto& [name, value] : fields) {
      if (auto written = write(address, name, value); !written) return written;
    }
    return {};
  };

  for (std::size_t i = 0; i < preset.data.filters.size(); ++i) {
    const PresetFilter& filter = preset.data.filters[i];
    // The position in the list gives the block name, counted from 1 with two digits: index 0 is
    // FILTER01, index 9 is FILTER10.
    auto address = target(basekit::Format("FILTER%02d", i + 1));
    if (!address) continue;
    if (auto set = SetFilterType(*address, filter.filter_type); !set) return set;
    auto written = write_all(*address, {{"FREQ", filter.frequency}, {"BOOST", filter.boost}, {"Q", filter.q},
                                        {"POLARITY", filter.polarity.value_or(1.0f)}});
    if (!written) return written;
  }
  for (std::size_t i = 0; i < preset.data.rms_compressors.size(); ++i) {
    const PresetRmsCompressor& rms = preset.data.rms_compressors[i];
    auto address = target(basekit::Format("RMSCMP%02d", i + 1));
    if (!address) continue;
    // The preset's names differ from the block's: rmstc goes to RMS and threshold to CURVA_STD.
    // ReadPreset makes the same pairing the other way round.
    auto written = write_all(*address, {{"RMS", rms.rmstc}, {"HOLD", rms.hold}, {"DECAY", rms.decay},
                                        {"CURVA_STD", rms.threshold}});
    if (!written) return written;
  }
  for (std::size_t i = 0; i < preset.data.peak_compressors.size(); ++i) {
    const PresetPeakCompressor& peak = preset.data.peak_compressors[i];
    auto address = target(basekit::Format("PKCOMP%02d", i + 1));
    if (!address) continue;
    auto written = write_all(*address, {{"HOLD", peak.hold}, {"DECAY", peak.decay}, {"CURVA_STD", peak.threshold}});
    if (!written) return written;
  }
  // Each scalar is a block name with one value, and the kind found in the name picks the
  // parameter. A block of another kind is left as it is and does not count as a failure.
  for (const auto& [scalar, value] : preset.data.scalars) {
    auto address = target(basekit::ToUpper(scalar));
    if (!address || !value) continue;
    const std::string& name = address->block;
    basekit::Result<void> written;
    // A preset value of 255 is written as 0; other values go through as they are.
    if (Holds(name, "POLAR")) written = write(*address, "INVERTER", *value == 255 ? 0.0f : *value);
    else if (Holds(name, "DELAY")) written = write(*address, "DELAY", value);
    else if (Holds(name, "VOLUME")) written = write(*address, "GAIN", value);
    else if (Holds(name, "MUTE")) written = write(*address, "ON_OFF", value);
    if (!written) return written;
  }
  // Comes last, so the volume given by the caller wins over a VOLUME-2 scalar in the preset.
  // SetValue queues the change even when the gain is the same. Unlike the blocks above, this one
  // must exist, or the call fails.
  auto trimmed = SetValue({"FACTORY", upper_channel, "VOLUME-2"}, "GAIN", volume);
  if (!trimmed) return basekit::Fail(trimmed.error());
  return {};
}

// The reverse of ApplyPreset: gathers one FACTORY channel into a record. Only the name is filled
// in; the rest of the header and the attributes keep their defaults.
basekit::Result<FactoryPreset> Scheme::ReadPreset(std::string_view channel) const {
  const std::string upper_channel = basekit::ToUpper(channel);
  auto section = structure_.sections.find("FACTORY");
  const ChannelBlocks* blocks = nullptr;
  if (section != structure_.sections.end()) {
    if (auto found = section->second.find(upper_channel); found != section->second.end()) blocks = &found->second;
  }
  if (blocks == nullptr) return basekit::Fail(basekit::Format("error: channel %s not found in section %s", channel, "FACTORY"));

  FactoryPreset preset;
  preset.header.name = "FACTORY_" + upper_channel;
  for (const auto& [name, block] : *blocks) {
    // Leaves out hyphenated blocks such as VOLUME-2, whose gain reaches ApplyPreset as a separate
    // argument.
    if (Holds(name, "-")) continue;
    auto value = [&block](const char* parameter) { return ParameterOr(block, parameter, 0); };
    // Stricter than value: a missing parameter is an error here, where value gives 0. The entry
    // goes under the block's own name, by which ApplyPreset finds the block again.
    auto scalar = [&](const char* parameter) -> basekit::Result<void> {
      auto found = block.parameters.find(parameter);
      if (found == block.parameters.end()) {
        return basekit::Fail(basekit::Format("cannot find parameter %s in block %+v", parameter,
                                             BlockAddress{"FACTORY", upper_channel, name}));
      }
      preset.data.scalars[name] = found->second.value;
      return {};
    };
    basekit::Result<void> read;
    if (Holds(name, "FILTER")) {
      // The values follow the field order of PresetFilter. The list keeps no block names, so the
      // order in which the blocks are met decides which numbered filter each one goes back to.
      preset.data.filters.push_back({value("FREQ"), value("BOOST"), value("Q"), value("POLARITY"), block.type});
    } else if (Holds(name, "RMSCMP")) {
      preset.data.rms_compressors.push_back({value("RMS"), value("HOLD"), value("DECAY"), value("CURVA_STD")});
    } else if (Holds(name, "PKCOMP")) {
      preset.data.peak_compressors.push_back({value("HOLD"), value("DECAY"), value("CURVA_STD")});
    } else if (Holds(name, "VOLUME")) {
      read = scalar("GAIN");
    } else if (Holds(name, "MUTE")) {
      read = scalar("ON_OFF");
    } else if (Holds(name, "POLAR")) {
      read = scalar("INVERTER");
    } else if (Holds(name, "DELAY")) {
      read = scalar("DELAY");
    }
    if (!read) return basekit::Fail(read.error());
  }
  return preset;
}

// Hands over the queued changes in the order they were written and leaves the queue empty, so each
// is given out once.
std::vector<ValueChange> Scheme::TakeChanges() { return std::exchange(changes_, {}); }

}  // namespace simhal
