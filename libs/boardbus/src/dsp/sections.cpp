// Operations on whole sections and channels: a section from outside applied to the DSP, a channel
// read back, blocks copied between channels, a block reset, one equaliser setting on many filters.

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/dsp/handler.h"
#include "names.h"
#include "payload.h"

namespace dsp {
namespace {

// A parameter of a block given from outside: the exact name, else one equal without regard to case.
std::optional<float> GivenValue(const BlockStructure& block, std::string_view parameter) {
  auto exact = block.Parameters.find(std::string(parameter));
  if (exact != block.Parameters.end()) return exact->second.Value;
  for (const auto& [name, value] : block.Parameters) {
    if (basekit::EqualFold(name, parameter)) return value.Value;
  }
  return std::nullopt;
}

bool IsPatchSection(std::string_view section) {
  return Holds(section, "INPATCH") || Holds(section, "OUTPATCH") || Holds(section, "MATRIX");
}

// The kinds a block can be reset as, looked for in this order in its name.
constexpr std::string_view kResetKinds[] = {"FILTER", "RMSCMP", "PKCOMP", "DELAY",  "MUTE",
                                            "POLAR",  "VOLUME", "ROUTER", "SIGDTC", "NOISEG"};

std::optional<std::string_view> ResetKind(std::string_view block) {
  for (std::string_view kind : kResetKinds) {
    if (Holds(block, kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace

basekit::Result<void> Communicator::ApplySectionOnDsp(std::string_view section, const SectionChannels& channels) {
  log_.Info("starting dsp application for section %s", section);
  {
    std::lock_guard lock(lock_);
    auto stored = valorized_.Sections.find(std::string(section));
    if (stored == valorized_.Sections.end()) return basekit::Fail(basekit::Format("error : section %s not found", section));
    std::optional<basekit::Error> mismatch;
    for (const auto& [channel, blocks] : channels) {
      auto on_board = stored->second.find(channel);
      if (on_board == stored->second.end()) {
        mismatch = basekit::Error(basekit::Format("error : cannot find channel %s in section %s", channel, section));
        break;
      }
      for (const auto& [block, given] : blocks) {
        if (!on_board->second.contains(block)) {
          mismatch = basekit::Error(
              basekit::Format("error : cannot find block %s in section[%s]channel[%s]", block, section, channel));
          break;
        }
      }
      if (mismatch) break;
    }
    if (mismatch) {
      log_.Error("section %s received with GRPC is different from the one onboard", section);
      return basekit::Fail(*mismatch);
    }
  }
  for (const auto& [channel, blocks] : channels) {
    log_.Info("applying section[%s]channel[%s]", section, channel);
    for (const auto& [block, given] : blocks) {
      if (auto written = WriteSectionBlock(Upper({std::string(section), channel, block}), given); !written) return written;
    }
  }
  return {};
}

basekit::Result<void> Communicator::ApplySectionOnDspNoErrorCheck(std::string_view section,
                                                                 const SectionChannels& channels) {
  log_.Info("starting dsp application for section %s", section);
  const std::string upper_section = basekit::ToUpper(section);
  {
    std::lock_guard lock(lock_);
    if (!valorized_.Sections.contains(upper_section)) {
      return basekit::Fail(basekit::Format("error : section %s not found", upper_section));
    }
  }
  for (const auto& [channel, blocks] : channels) {
    log_.Info("applying section[%s]channel[%s]", upper_section, channel);
    for (const auto& [block, given] : blocks) {
      const BlockInfo upper = Upper({upper_section, channel, block});
      const bool crosspoint = Holds(upper.Block, "MUTE") && IsPatchSection(upper.Section) && !checkBlockExistence(upper);
      auto written = crosspoint ? WriteMuteAsCrosspoint(upper, given) : WriteSectionBlock(upper, given);
      if (!written) log_.Error("error setting block %+v (%+v): skipping", upper, written.error());
    }
  }
  return {};
}

basekit::Result<void> Communicator::WriteSectionBlock(const BlockInfo& upper, const BlockStructure& given) {
  if (Holds(upper.Block, "FILTER")) {
    return setFilterBlock(upper, given.Type, GivenValue(given, "FREQ").value_or(0), GivenValue(given, "BOOST").value_or(0),
                          GivenValue(given, "Q").value_or(0), GivenValue(given, "POLARITY").value_or(0));
  }
  for (const auto& [parameter, value] : given.Parameters) {
    if (!isAllowedParam(parameter)) continue;
    if (auto written = setBlockParameter(upper, parameter, value.Value); !written) return written;
  }
  return {};
}

// A mute of a patch or matrix section whose scheme has crosspoint gains instead: MUTE-3 is RTCRS-3,
// silent while the mute is on.
basekit::Result<void> Communicator::WriteMuteAsCrosspoint(const BlockInfo& upper, const BlockStructure& given) {
  std::string_view rest = upper.Block;
  if (rest.starts_with("MUTE")) rest.remove_prefix(4);
  const BlockInfo crosspoint{upper.Section, upper.Channel, "RTCRS" + std::string(rest)};
  (void)RestoreBypassedBlock(crosspoint);  // a crosspoint that is not bypassed has nothing to restore
  const float on_off = GivenValue(given, "ON_OFF").value_or(0);
  const float gain = on_off != 0 ? -144.0f : 0.0f;
  log_.Debug("setting block %+v.%s to %f instead of %s %d", crosspoint, "GAIN", gain, upper.Block,
             static_cast<int>(on_off));
  return SetParameter(crosspoint, "GAIN", gain);
}

basekit::Result<ChannelStructure> Communicator::ReadSectionChannel(std::string_view section,
                                                                  std::string_view channel) const {
  const BlockInfo upper = Upper({std::string(section), std::string(channel), ""});
  std::lock_guard lock(lock_);
  auto stored = valorized_.Sections.find(upper.Section);
  if (stored != valorized_.Sections.end()) {
    auto blocks = stored->second.find(upper.Channel);
    if (blocks != stored->second.end()) {
      ChannelStructure copy;
      for (const auto& [name, block] : blocks->second) copy.emplace(name, copyBlock(block));
      return copy;
    }
  }
  return basekit::Fail(basekit::Format("error: channel %s not found in section %s", channel, section));
}

basekit::Result<ChannelStructure> Communicator::ReadSectionChannelFromRealDsp(std::string_view section,
                                                                             std::string_view channel) {
  const BlockInfo upper = Upper({std::string(section), std::string(channel), ""});
  ChannelStructure names;
  {
    std::lock_guard lock(lock_);
    auto blocks = GetChannelStructure(upper.Section, upper.Channel, "", valorized_);
    if (!blocks) return blocks;
    names = std::move(*blocks);
  }
  ChannelStructure read;
  for (const auto& [name, ignored] : names) {
    log_.Info("DSP READ BLOCK %s ", name);
    const BlockInfo info{upper.Section, upper.Channel, name};
    auto block = getBlock(info);
    if (!block) return std::unexpected(block.error());
    for (auto& [parameter, value] : block->Parameters) {
      log_.Info("DSP READ PARAMETER %s.%s", name, parameter);
      auto from_dsp = getBlockParameterFromDsp(info, parameter);
      if (!from_dsp) return std::unexpected(from_dsp.error());
      value.Value = *from_dsp;
    }
    if (Holds(name, "FILTER")) {
      log_.Info("DSP READ FILTER TYPE ");
      auto code = getDspFilterTypeFromDsp(info);
      if (!code) return std::unexpected(code.error());
      auto type = getFilterStringFromValue(*code);
      if (!type) return std::unexpected(type.error());
      block->Type = *type;
    }
    read.emplace(name, std::move(*block));
  }
  return read;
}

basekit::Result<void> Communicator::CopySectionChannel(const BlockInfo& source, std::string_view destination,
                                                       const std::vector<std::string>& parts) {
  const BlockInfo from = Upper(source);
  const std::string to = basekit::ToUpper(destination);
  {
    std::lock_guard lock(lock_);
    auto section = valorized_.Sections.find(from.Section);
    if (section == valorized_.Sections.end()) {
      return basekit::Fail(basekit::Format("error : cannot find section to copy %s", from.Section));
    }
    if (!section->second.contains(from.Channel)) {
      return basekit::Fail(
          basekit::Format("error : cannot find channel to copy section[%s]channel[%s]", from.Section, from.Channel));
    }
    if (!section->second.contains(to)) {
      return basekit::Fail(basekit::Format("error : invalid destination section[%s]channel[%s]", from.Section, to));
    }
  }
  auto blocks = ReadSectionChannel(from.Section, from.Channel);
  if (!blocks) return basekit::Fail(basekit::Format("error : %+v", blocks.error()));
  log_.Info("copying section[%s]channel[%s] on section[%s]channel[%s]", from.Section, from.Channel, from.Section, to);
  for (const auto& [name, block] : *blocks) {
    for (const std::string& part : parts) {
      if (!Holds(name, part)) continue;
      log_.Debug("copying section[%s]channel[%s]Block[%s]", from.Section, to, name);
      const BlockInfo target{from.Section, to, name};
      basekit::Result<void> written;
      if (Holds(name, "FILTER")) {
        written = setFilterBlock(target, block.Type, GivenValue(block, "FREQ").value_or(0),
                                 GivenValue(block, "BOOST").value_or(0), GivenValue(block, "Q").value_or(0),
                                 GivenValue(block, "POLARITY").value_or(0));
      } else if (Holds(name, "DELAY")) {
        written = setBlock(target, "DELAY", GivenValue(block, "DELAY").value_or(0));
      }
      if (!written) {
        log_.Error("error copying block Section[%s]Channel[%s]Block[%s] : %+v", from.Section, from.Channel, from.Block,
                   written.error());
        return written;
      }
    }
  }
  log_.Info("copy of section[%s]channel[%s] on section[%s]channel[%s] finished", from.Section, from.Channel,
            from.Section, to);
  return {};
}

basekit::Result<int> Communicator::CountSectionChannels(std::string_view section) const {
  std::lock_guard lock(lock_);
  auto found = valorized_.Sections.find(std::string(section));
  if (found == valorized_.Sections.end()) return basekit::Fail(basekit::Format("section %s not found", section));
  return static_cast<int>(found->second.size());
}

basekit::Result<BlockStructure> Communicator::ResetBlock(const BlockInfo& info) {
  const BlockInfo upper = Upper(info);
  if (!checkBlockExistence(upper)) return basekit::Fail(basekit::Format("error : cannot find %+v", upper));
  const std::optional<std::string_view> kind = ResetKind(upper.Block);
  if (!kind) return basekit::Fail(basekit::Format("error: invalid block %s", upper.Block));
  {
    std::lock_guard writes(write_lock_);
    if (auto reset = ResetLocked(upper, *kind); !reset) {
      return basekit::Fail(basekit::Format("error: cannot set block default values %+v", reset.error()));
    }
  }
  auto block = GetCompleteBlock(upper);
  if (!block) return basekit::Fail(basekit::Format("error, cannot get block structure %+v : %+v", upper, block.error()));
  return block;
}

basekit::Result<void> Communicator::ResetLocked(const BlockInfo& upper, std::string_view kind) {
  // Blocks whose default is their neutral state are taken out of bypass first; one that is not
  // bypassed has nothing to restore.
  auto unbypass = [&] { (void)RestoreLocked(upper); };
  auto done = [](basekit::Result<bool> written) -> basekit::Result<void> {
    if (!written) return std::unexpected(written.error());
    return {};
  };
  if (kind == "FILTER") {
    unbypass();
    return ForceSetFilterTypeLocked(upper, "PARAMETRIC_FILTER");
  }
  if (kind == "RMSCMP" || kind == "PKCOMP" || kind == "ROUTER" || kind == "SIGDTC") {
    unbypass();
    return done(checkBypassByBlockType(upper, kind));
  }
  if (kind == "NOISEG") {
    unbypass();
    return resetSignalDetect(upper);
  }
  if (kind == "DELAY") return SetParameterLocked(upper, "DELAY", 0);
  if (kind == "MUTE") return SetParameterLocked(upper, "ON_OFF", 0);
  if (kind == "POLAR") return SetParameterLocked(upper, "INVERTER", 1);
  return SetParameterLocked(upper, "GAIN", 0);  // VOLUME
}

basekit::Result<void> Communicator::SetEqMultiChannel(const std::vector<BlockInfo>& blocks, float freq, float boost,
                                                      float q, float polarity) {
  if (blocks.empty()) return basekit::Fail("error: no block given");
  if (blocks.size() > 255) {
    return basekit::Fail(basekit::Format("error: too many blocks (%d, at most 255)", static_cast<int>(blocks.size())));
  }
  std::lock_guard writes(write_lock_);
  auto first = GetBlockStructure(blocks.front());
  if (!first) return std::unexpected(first.error());
  wirebus::Bytes payload = {static_cast<std::uint8_t>(blocks.size())};
  for (const BlockInfo& info : blocks) {
    auto block = GetBlockStructure(info);
    if (!block) return std::unexpected(block.error());
    if (!basekit::EqualFold(block->Type, first->Type)) {
      const BlockInfo upper = Upper(info);
      return basekit::Fail(basekit::Format("wrong filter type %s for %s.%s.%s ( expected %s )", block->Type,
                                           upper.Section, upper.Channel, upper.Block, first->Type));
    }
    const wirebus::Bytes number = BlockNumber(block->Block_n);
    payload.insert(payload.end(), number.begin(), number.end());
  }
  const std::pair<std::string_view, float> values[] = {{"FREQ", normalizeValue(blocks.front(), "FREQ", freq)},
                                                       {"BOOST", normalizeValue(blocks.front(), "BOOST", boost)},
                                                       {"Q", normalizeValue(blocks.front(), "Q", q)},
                                                       {"POLARITY", normalizeValue(blocks.front(), "POLARITY", polarity)}};
  for (const auto& [parameter, value] : values) AppendFloat(payload, value);
  const wirebus::Reply reply = comm_.DspCmdSetEqMultiChannel(payload);
  if (!reply.ok()) return std::unexpected(ReplyError(reply));
  for (const BlockInfo& info : blocks) {
    for (const auto& [parameter, value] : values) (void)setParamInMemory(info, parameter, value);
  }
  return {};
}

}  // namespace dsp
