// Writes and reads of one parameter or the filter type of one block: checked against the block's
// limits, sent to the DSP, and only then stored in the valorized structure and the scheme file.

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/dsp/handler.h"
#include "payload.h"
#include "scheme_writer.h"

namespace dsp {

using wirebus::Bytes;

bool isAllowedParam(std::string_view parameter) { return !IsNeverWritten(parameter); }

basekit::Result<float> returnConvertedMicroResponse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) {
    return basekit::Fail(
        basekit::Format("error: received invalid data from micro %+v", std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  return FloatAt(bytes.data());
}

basekit::Result<Bytes> Communicator::prepareSetPayload(const BlockInfo& info, std::uint8_t parameter, float value) const {
  auto block = GetBlockStructure(info);
  if (!block) return std::unexpected(block.error());
  Bytes payload = BlockNumber(block->Block_n);
  payload.push_back(parameter);
  AppendFloat(payload, value);
  return payload;
}

basekit::Result<Bytes> Communicator::prepareSingleParameterPayload(const BlockInfo& info, std::uint8_t byte) const {
  auto block = GetBlockStructure(info);
  if (!block) return std::unexpected(block.error());
  Bytes payload = BlockNumber(block->Block_n);
  payload.push_back(byte);
  return payload;
}

basekit::Result<void> Communicator::SetParameter(const BlockInfo& info, std::string_view parameter, float value) {
  std::lock_guard writes(write_lock_);
  return SetParameterLocked(info, parameter, value);
}

basekit::Result<void> Communicator::SetParameterAlways(const BlockInfo& info, std::string_view parameter, float value) {
  std::lock_guard writes(write_lock_);
  return SetParameterLocked(info, parameter, value, WhenEqual::kSend);
}

basekit::Result<void> Communicator::SetParameterLocked(const BlockInfo& info, std::string_view parameter, float value,
                                                       WhenEqual when_equal) {
  const BlockInfo upper = Upper(info);
  if (upper.Block.find("RBACK") != std::string::npos || !isAllowedParam(parameter)) {
    return basekit::Fail(basekit::Format("error: write on block %s not allowed", upper.Block));
  }
  return SetBlockParameterLocked(upper, parameter, value, when_equal);
}

basekit::Result<void> Communicator::setBlockParameter(const BlockInfo& info, std::string_view parameter, float value) {
  std::lock_guard writes(write_lock_);
  return SetBlockParameterLocked(Upper(info), parameter, value);
}

basekit::Result<void> Communicator::SetBlockParameterLocked(const BlockInfo& upper, std::string_view parameter,
                                                            float value, WhenEqual when_equal) {
  if (when_equal == WhenEqual::kSkip && !isFirBlock(upper.Block) && !isSwitchBlock(upper.Block)) {
    auto stored = readParamFromInMemory(upper, parameter);
    if (!stored) {
      log_.Error("cannot read from in-memory dsp struct , skipping in-memory check");
    } else if (*stored == value) {
      log_.Debug("skipping set section[%s]channel[%s]block[%s].%s (value is qeual to %f) ", upper.Section,
                 upper.Channel, upper.Block, parameter, value);
      return {};
    }
  }
  value = normalizeValue(upper, parameter, value);
  log_.Debug("setting section[%s]channel[%s]block[%s].%s = %f", upper.Section, upper.Channel, upper.Block, parameter,
             value);
  auto number = getParamNumberFromName(upper, parameter);
  if (!number) return std::unexpected(number.error());
  auto payload = prepareSetPayload(upper, *number, value);
  if (!payload) return std::unexpected(payload.error());
  const wirebus::Reply reply = comm_.DspCmdSetParFloat(*payload);
  if (!reply.ok()) {
    const basekit::Error error = ReplyError(reply);
    log_.Error("error setting %s : %v", parameter, error);
    return basekit::Fail(basekit::Format("setting section[%s]channel[%s]block[%s].%s = %f : %v", upper.Section,
                                         upper.Channel, upper.Block, parameter, value, error));
  }
  return setParamInMemory(upper, parameter, value);
}

float Communicator::normalizeValue(const BlockInfo& info, std::string_view parameter, float value) {
  auto limits = getSingleBlockParameter(info, parameter);
  if (!limits) {
    log_.Error("error checking the value validity: %+v", limits.error());
    return value;
  }
  if (limits->Min == limits->Max) return value;
  const float limit = value < limits->Min ? limits->Min : value > limits->Max ? limits->Max : value;
  if (limit != value) {
    log_.Debug("received invalid value %f to set on %s.%s : normalizing at %f", value, info.Block, parameter, limit);
  }
  return limit;
}

basekit::Result<void> Communicator::setParamInMemory(const BlockInfo& info, std::string_view parameter, float value) {
  log_.Debug("updating in-memory block %+v parameter %s", info, parameter);
  const BlockInfo upper = Upper(info);
  {
    std::lock_guard lock(lock_);
    BlockStructure* block = FindLocked(upper);
    if (block == nullptr) return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
    auto found = block->Parameters.find(basekit::ToUpper(parameter));
    if (found == block->Parameters.end()) {
      return basekit::Fail(basekit::Format("cannot find parameter %s in block %+v", parameter, upper));
    }
    found->second.Value = value;
  }
  return updateDspFile();
}

basekit::Result<std::string> Communicator::GetFilterType(const BlockInfo& info) const {
  auto block = getBlock(info);
  if (!block) return std::unexpected(block.error());
  return block->Type;
}

basekit::Result<void> Communicator::SetFilterType(const BlockInfo& info, std::string_view name) {
  std::lock_guard writes(write_lock_);
  auto block = getBlock(info);
  if (!block) {
    log_.Warning("error checking filter type from in memory, skipping : %+v", block.error());
    return std::unexpected(block.error());
  }
  auto wanted = getFilterTypeValueFromString(name);
  if (!wanted) return std::unexpected(wanted.error());
  auto current = getFilterTypeValueFromString(block->Type);
  if (!current) return std::unexpected(current.error());
  if (*wanted == *current) {
    log_.Debug("skipping set filter type for block %+v (filter type is already %s)", Upper(info), block->Type);
    return {};
  }
  return ForceSetFilterTypeLocked(info, name);
}

basekit::Result<void> Communicator::forceSetFilterType(const BlockInfo& info, std::string_view name) {
  std::lock_guard writes(write_lock_);
  return ForceSetFilterTypeLocked(info, name);
}

basekit::Result<void> Communicator::ForceSetFilterTypeLocked(const BlockInfo& info, std::string_view name) {
  log_.Debug("force set filter type for block %+v to %s", info, name);
  const BlockInfo upper = Upper(info);
  const std::string upper_name = basekit::ToUpper(name);
  auto code = getFilterTypeValueFromString(upper_name);
  if (!code) return std::unexpected(code.error());
  auto payload = prepareSingleParameterPayload(upper, *code);
  if (!payload) return std::unexpected(payload.error());
  log_.Debug("setting filter type for block %+v to %s", upper, upper_name);
  const wirebus::Reply reply = comm_.DspCmdSetParInfo(*payload);
  if (!reply.ok()) return std::unexpected(ReplyError(reply));
  auto canonical = getFilterStringFromValue(*code);
  if (!canonical) return std::unexpected(canonical.error());
  if (auto stored = setFilterTypeInMemory(upper, *canonical); !stored) return stored;
  // The DSP may change the other values with the type: store what it holds now.
  const FilterRead read = readFilterBlockFromDsp(upper);
  if (read.error) return std::unexpected(*read.error);
  const std::pair<std::string_view, float> values[] = {{"FREQ", read.block.Freq},
                                                       {"BOOST", read.block.Boost},
                                                       {"Q", read.block.Q},
                                                       {"POLARITY", read.block.Polarity}};
  for (const auto& [parameter, value] : values) {
    if (auto stored = setParamInMemory(upper, parameter, value); !stored) return stored;
  }
  return {};
}

basekit::Result<void> Communicator::setFilterTypeInMemory(const BlockInfo& info, std::string_view name) {
  auto code = getFilterTypeValueFromString(name);
  const BlockInfo upper = Upper(info);
  {
    std::lock_guard lock(lock_);
    BlockStructure* block = FindLocked(upper);
    if (block == nullptr) return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
    if (!code) return std::unexpected(code.error());
    block->Type = basekit::ToUpper(name);
  }
  return updateDspFile();
}

basekit::Result<void> Communicator::updateDspFile() {
  if (file_writer_) file_writer_->Schedule();
  return {};
}

basekit::Result<void> Communicator::SetBlockInStructure(const BlockInfo& info, const BlockStructure& block) {
  const BlockInfo upper = Upper(info);
  {
    std::lock_guard lock(lock_);
    auto section = valorized_.Sections.find(upper.Section);
    if (section == valorized_.Sections.end() || !section->second.contains(upper.Channel)) {
      return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
    }
    section->second[upper.Channel][upper.Block] = copyBlock(block);
  }
  return updateDspFile();
}

}  // namespace dsp
