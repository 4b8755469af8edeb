// Factory presets: a record applied to the FACTORY section of one channel, and read back from it.

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/dsp/handler.h"
#include "names.h"

namespace dsp {
namespace {

constexpr std::string_view kFactory = "FACTORY";

// The parameter a scalar sets, by its block's name; empty: the scalar is not applied.
std::string_view ScalarParameter(std::string_view block) {
  if (Holds(block, "POLAR")) return "INVERTER";
  if (Holds(block, "DELAY")) return "DELAY";
  if (Holds(block, "VOLUME")) return "GAIN";
  if (Holds(block, "MUTE")) return "ON_OFF";
  return {};
}

// The parameter a scalar reads back as, by its block's name; empty: the block is not a scalar.
std::string_view ReadBackParameter(std::string_view block) {
  if (Holds(block, "VOLUME")) return "GAIN";
  if (Holds(block, "MUTE")) return "ON_OFF";
  if (Holds(block, "POLAR")) return "INVERTER";
  if (Holds(block, "DELAY")) return "DELAY";
  return {};
}

struct Field {
  std::string_view parameter;
  std::optional<float> value;  // none: the record lacks it and the block keeps its value
};

basekit::Result<const BlockStructure*> FindBlock(const BlockInfo& info, const Structure& scheme) {
  const BlockInfo upper = Upper(info);
  auto block = GetBlockStructure(upper.Section, upper.Channel, upper.Block, scheme);
  if (!block) return basekit::Fail(basekit::Format("cannot find block %+v", upper));
  return *block;
}

float ValueOrZero(const BlockStructure& block, std::string_view parameter) {
  auto found = block.Parameters.find(std::string(parameter));
  return found == block.Parameters.end() ? 0.0f : found->second.Value;
}

}  // namespace

basekit::Result<FilterBlock> returnFilterPresetFromInMemory(const BlockInfo& info, const Structure& scheme) {
  auto block = FindBlock(info, scheme);
  if (!block) return std::unexpected(block.error());
  const BlockStructure& b = **block;
  return FilterBlock{ValueOrZero(b, "FREQ"), ValueOrZero(b, "BOOST"), ValueOrZero(b, "Q"), ValueOrZero(b, "POLARITY"),
                     b.Type};
}

basekit::Result<RMSCompressorBlock> returnRmsPresetFromInMemory(const BlockInfo& info, const Structure& scheme) {
  auto block = FindBlock(info, scheme);
  if (!block) return std::unexpected(block.error());
  const BlockStructure& b = **block;
  return RMSCompressorBlock{ValueOrZero(b, "RMS"), ValueOrZero(b, "HOLD"), ValueOrZero(b, "DECAY"),
                            ValueOrZero(b, "CURVA_STD")};
}

basekit::Result<PeakCompressorBlock> returnPeakPresetFromInMemory(const BlockInfo& info, const Structure& scheme) {
  auto block = FindBlock(info, scheme);
  if (!block) return std::unexpected(block.error());
  const BlockStructure& b = **block;
  return PeakCompressorBlock{ValueOrZero(b, "HOLD"), ValueOrZero(b, "DECAY"), ValueOrZero(b, "CURVA_STD")};
}

basekit::Result<void> Communicator::ApplyFactoryPresetStruct(const FactoryPresetStruct& preset, float volume,
                                                             std::string_view channel) {
  const std::string upper = basekit::ToUpper(channel);
  if (auto applied = WritePresetBlocks(preset, upper); !applied) {
    log_.Error("error applying preset : %+v", applied.error());
    return applied;
  }
  return SetParameter({std::string(kFactory), upper, "VOLUME-2"}, "GAIN", volume);
}

basekit::Result<void> Communicator::WritePresetBlocks(const FactoryPresetStruct& preset, const std::string& channel) {
  const HeaderBlock& header = preset.Header;
  log_.Info("applying preset [ name : %s , rev : %f , validity : %f , GUID : %f ]", header.Name, header.Rev,
            header.Validity, header.Guid);
  // False when the block is not in the scheme. A bypassed block is restored first, so that the
  // preset's values are not undone by a later restore.
  auto ready = [&](const BlockInfo& info) {
    if (!checkBlockExistence(info)) {
      log_.Warning("block %s not found in %s and will not be applied", info.Block, channel);
      return false;
    }
    if (GetBypassedBlockStatusFromBypassedMap(info)) {
      log_.Warning("block [%s]%s bypassed, removing it from bypassed map", channel, info.Block);
      (void)RestoreBypassedBlock(info);  // a failed restore does not stop the preset
    }
    return true;
  };
  auto write = [&](const BlockInfo& info, std::initializer_list<Field> fields) -> basekit::Result<void> {
    for (const Field& field : fields) {
      if (!field.value) continue;
      if (auto written = setBlock(info, field.parameter, *field.value); !written) return written;
    }
    return {};
  };
  auto numbered = [&](std::string_view kind, std::size_t index) {
    return BlockInfo{std::string(kFactory), channel, basekit::Format("%s%02d", kind, static_cast<int>(index + 1))};
  };

  const DataBlock& data = preset.Data;
  for (std::size_t i = 0; data.Filters && i < data.Filters->size(); ++i) {
    const BlockInfo info = numbered("FILTER", i);
    if (!ready(info)) continue;
    FilterBlock values = (*data.Filters)[i];
    if (!values.Polarity) values.Polarity = 1.0f;
    if (auto written = WriteFilter(info, values.FilterType, values); !written) return written;
  }
  for (std::size_t i = 0; data.RmsCompressors && i < data.RmsCompressors->size(); ++i) {
    const BlockInfo info = numbered("RMSCMP", i);
    if (!ready(info)) continue;
    const RMSCompressorBlock& c = (*data.RmsCompressors)[i];
    if (auto written = write(info, {{"Rms", c.Rmstc}, {"Hold", c.Hold}, {"Decay", c.Decay}, {"Curva_Std", c.Threshold}});
        !written) {
      return written;
    }
  }
  for (std::size_t i = 0; data.PeakCompressors && i < data.PeakCompressors->size(); ++i) {
    const BlockInfo info = numbered("PKCOMP", i);
    if (!ready(info)) continue;
    const PeakCompressorBlock& c = (*data.PeakCompressors)[i];
    if (auto written = write(info, {{"Hold", c.Hold}, {"Decay", c.Decay}, {"Curva_Std", c.Threshold}}); !written) {
      return written;
    }
  }
  if (!data.Scalars) return {};
  for (const auto& [name, value] : *data.Scalars) {
    const BlockInfo info{std::string(kFactory), channel, basekit::ToUpper(name)};
    if (!ready(info)) continue;
    const std::string_view parameter = ScalarParameter(info.Block);
    if (parameter.empty() || !value) continue;
    auto written = parameter == "INVERTER" ? setPolarity(info, *value) : setBlock(info, parameter, *value);
    if (!written) return written;
  }
  return {};
}

basekit::Result<void> Communicator::setPolarity(const BlockInfo& info, float value) {
  if (value == 255) value = 0;
  const BlockInfo upper = Upper(info);
  if (auto written = setBlockParameter(upper, "INVERTER", value); !written) {
    log_.Error("error setting polarity : %v", written.error());
    return basekit::Fail(basekit::Format("setting section[%s]channel[%s]block[%s] = %f : %v", upper.Section,
                                         upper.Channel, upper.Block, value, written.error()));
  }
  return {};
}

basekit::Result<void> Communicator::setBlock(const BlockInfo& info, std::string_view parameter, float value) {
  if (IsNeverWritten(parameter)) return {};
  const BlockInfo upper = Upper(info);
  value = normalizeValue(upper, parameter, value);
  if (auto written = setBlockParameter(upper, parameter, value); !written) {
    log_.Error("error setting %s : %v", parameter, written.error());
    return basekit::Fail(basekit::Format("error setting section[%s]channel[%s]block[%s].%s = %f : %v", upper.Section,
                                         upper.Channel, upper.Block, parameter, value, written.error()));
  }
  return {};
}

basekit::Result<void> Communicator::setFilterBlock(const BlockInfo& info, std::string_view type, float freq,
                                                   float boost, float q, float polarity) {
  return WriteFilter(info, type, FilterBlock{freq, boost, q, polarity, std::string(type)});
}

basekit::Result<void> Communicator::WriteFilter(const BlockInfo& info, std::string_view type, const FilterBlock& values) {
  if (auto typed = SetFilterType(info, type); !typed) return typed;
  const Field fields[] = {{"Freq", values.Frequency}, {"Boost", values.Boost}, {"Q", values.Q},
                          {"Polarity", values.Polarity}};
  for (const Field& field : fields) {
    if (!field.value) continue;
    if (auto written = setBlock(info, field.parameter, *field.value); !written) return written;
  }
  return {};
}

Communicator::PresetRead Communicator::ReadFactoryPresetChannel(std::string_view channel) const {
  const std::string upper = basekit::ToUpper(channel);
  PresetRead read;
  FactoryPresetStruct& preset = read.preset;
  preset.Header.Name = "FACTORY_" + upper;
  preset.Data = {std::vector<FilterBlock>{}, std::vector<RMSCompressorBlock>{}, std::vector<PeakCompressorBlock>{},
                 ScalarMap{}};
  Structure scheme;
  {
    std::lock_guard lock(lock_);
    auto blocks = GetChannelStructure(kFactory, upper, "", valorized_);
    if (!blocks) {
      read.error = blocks.error();
      return read;
    }
    scheme.Sections[std::string(kFactory)][upper] = std::move(*blocks);
  }
  for (const auto& [name, block] : scheme.Sections[std::string(kFactory)][upper]) {
    if (Holds(name, "-")) continue;
    const BlockInfo info{std::string(kFactory), upper, name};
    if (Holds(name, "FILTER")) {
      preset.Data.Filters->push_back(*returnFilterPresetFromInMemory(info, scheme));
    } else if (Holds(name, "RMSCMP")) {
      preset.Data.RmsCompressors->push_back(*returnRmsPresetFromInMemory(info, scheme));
    } else if (Holds(name, "PKCOMP")) {
      preset.Data.PeakCompressors->push_back(*returnPeakPresetFromInMemory(info, scheme));
    } else if (const std::string_view parameter = ReadBackParameter(name); !parameter.empty()) {
      auto value = dsp::readParamFromInMemory(info, parameter, scheme);
      if (!value) {
        read.error = value.error();
        return read;
      }
      (*preset.Data.Scalars)[name] = *value;
    }
  }
  return read;
}

}  // namespace dsp
