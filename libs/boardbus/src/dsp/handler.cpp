#include "boardbus/dsp/handler.h"

#include <utility>

#include "basekit/text.h"
#include "jsontext/writer.h"
#include "payload.h"

namespace dsp {

using wirebus::Bytes;

const BlockStructure* Communicator::FindLocked(const BlockInfo& upper) const {
  auto section = valorized_.Sections.find(upper.Section);
  if (section == valorized_.Sections.end()) return nullptr;
  auto channel = section->second.find(upper.Channel);
  if (channel == section->second.end()) return nullptr;
  auto block = channel->second.find(upper.Block);
  return block == channel->second.end() ? nullptr : &block->second;
}

BlockStructure* Communicator::FindLocked(const BlockInfo& upper) {
  return const_cast<BlockStructure*>(std::as_const(*this).FindLocked(upper));
}

basekit::Result<BlockStructure> Communicator::GetBlockStructure(const BlockInfo& info) const {
  std::lock_guard lock(lock_);
  auto block = dsp::GetBlockStructure(info.Section, info.Channel, info.Block, valorized_);
  if (!block) return std::unexpected(block.error());
  return copyBlock(**block);
}

basekit::Result<BlockStructure> Communicator::CompleteBlock(const BlockInfo& info) const {
  const BlockInfo upper = Upper(info);
  std::lock_guard lock(lock_);
  const BlockStructure* block = FindLocked(upper);
  if (block == nullptr) return basekit::Fail(basekit::Format("error: block %+v doesn't exist", upper));
  return copyBlock(*block);
}

basekit::Result<BlockStructure> Communicator::getBlock(const BlockInfo& info) const { return CompleteBlock(info); }
basekit::Result<BlockStructure> Communicator::GetCompleteBlock(const BlockInfo& info) const { return CompleteBlock(info); }

basekit::Result<ParameterValue> Communicator::getSingleBlockParameter(const BlockInfo& info,
                                                                      std::string_view parameter) const {
  auto block = CompleteBlock(info);
  if (!block) return std::unexpected(block.error());
  auto found = block->Parameters.find(basekit::ToUpper(parameter));
  if (found == block->Parameters.end()) {
    return basekit::Fail(basekit::Format("parameter '%s' doesn't exist in section[%s]channel[%s]block[%s] ", parameter,
                                         info.Section, info.Channel, info.Block));
  }
  return ParameterValue{found->second.Value, found->second.Min, found->second.Max};
}

basekit::Result<std::uint8_t> Communicator::getParamNumberFromName(const BlockInfo& info,
                                                                   std::string_view parameter) const {
  auto block = GetBlockStructure(info);
  if (!block) return std::unexpected(block.error());
  if (block->Parameters.size() == 1) return 0;
  for (std::size_t i = 0; i < block->parametersOrder.size(); ++i) {
    if (basekit::EqualFold(block->parametersOrder[i], parameter)) return static_cast<std::uint8_t>(i);
  }
  return basekit::Fail(basekit::Format("parameter '%s' not found on section[%s]channel[%s]block[%s] ", parameter,
                                       info.Section, info.Channel, info.Block));
}

Structure Communicator::deepCopyDspStruct() const {
  std::lock_guard lock(lock_);
  return valorized_;
}

basekit::Result<std::string> Communicator::GetDSPStructure() const {
  std::lock_guard lock(lock_);
  return SchemeText(valorized_);
}

basekit::Result<std::string> Communicator::GetValorizedDspStructureAsJSONString() const {
  Structure copy = deepCopyDspStruct();
  for (auto& [section, channels] : copy.Sections) {
    for (auto& [channel, blocks] : channels) {
      std::erase_if(blocks, [](const auto& entry) { return entry.first.find('-') != std::string::npos; });
    }
  }
  return jsontext::Marshal(copy.Sections);
}

bool Communicator::checkBlockExistence(const BlockInfo& info) const {
  std::lock_guard lock(lock_);
  return FindLocked(Upper(info)) != nullptr;
}

basekit::Result<float> readParamFromInMemory(const BlockInfo& info, std::string_view parameter, const Structure& scheme) {
  const BlockInfo upper = Upper(info);
  auto block = dsp::GetBlockStructure(upper.Section, upper.Channel, upper.Block, scheme);
  if (!block) return basekit::Fail(basekit::Format("cannot find block %+v", upper));
  auto found = (*block)->Parameters.find(basekit::ToUpper(parameter));
  if (found == (*block)->Parameters.end()) {
    return basekit::Fail(basekit::Format("cannot find parameter %s in block %+v", parameter, upper));
  }
  return found->second.Value;
}

basekit::Result<float> Communicator::readParamFromInMemory(const BlockInfo& info, std::string_view parameter) const {
  std::lock_guard lock(lock_);
  return dsp::readParamFromInMemory(info, parameter, valorized_);
}

basekit::Result<std::uint8_t> Communicator::getDspFilterTypeFromDsp(const BlockInfo& info) {
  auto block = GetBlockStructure(info);
  if (!block) return std::unexpected(block.error());
  const wirebus::Reply reply = comm_.DspCmdGetParInfo(BlockNumber(block->Block_n));
  if (!reply.ok()) return std::unexpected(ReplyError(reply));
  if (reply.data.empty()) return basekit::Fail("error : received empty response from dsp");
  return reply.data[0];
}

basekit::Result<float> Communicator::getBlockParameterFromDsp(const BlockInfo& info, std::string_view parameter) {
  auto number = getParamNumberFromName(info, parameter);
  if (!number) return std::unexpected(number.error());
  auto block = GetBlockStructure(info);
  if (!block) return std::unexpected(block.error());
  Bytes payload = BlockNumber(block->Block_n);
  payload.push_back(*number);
  log_.Debug("reading %+v %s from dsp", Upper(info), parameter);
  const wirebus::Reply reply = comm_.DspCmdGetParFloat(payload);
  if (!reply.ok() || reply.data.size() < 4) {
    const basekit::Error error = reply.ok() ? basekit::Error("error : received invalid data from dsp") : ReplyError(reply);
    log_.Error("error getting section[%s]channel[%s]%s %s : %v", info.Section, info.Channel, info.Block, parameter, error);
    return std::unexpected(error);
  }
  return FloatAt(reply.data.data());
}

Communicator::FilterRead Communicator::readFilterBlockFromDsp(const BlockInfo& info) {
  FilterRead read;
  auto type = getDspFilterTypeFromDsp(info);
  auto name = type ? getFilterStringFromValue(*type) : basekit::Result<std::string>(std::unexpected(type.error()));
  if (!name) {
    log_.Error("error getting section[%s]channel[%s]%s type : %v", info.Section, info.Channel, info.Block, name.error());
    read.error = name.error();
    return read;
  }
  read.block.Type = *name;
  struct Field {
    std::string_view parameter;
    std::string_view logged;
    float FilterState::*member;
  };
  const Field fields[] = {{"FREQ", "freq", &FilterState::Freq}, {"BOOST", "boost", &FilterState::Boost},
                          {"Q", "Q", &FilterState::Q}};
  for (const Field& field : fields) {
    auto value = getBlockParameterFromDsp(info, field.parameter);
    if (!value) {
      log_.Error("error getting section[%s]channel[%s]%s %s : %v", info.Section, info.Channel, info.Block, field.logged,
                 value.error());
      read.error = value.error();
      return read;
    }
    read.block.*field.member = *value;
  }
  auto polarity = getBlockParameterFromDsp(info, "POLARITY");
  if (!polarity) {
    log_.Error("error getting section[%s]channel[%s]%s Polarity : %v", info.Section, info.Channel, info.Block,
               polarity.error());
  }
  read.block.Polarity = polarity.value_or(0.0f);
  return read;
}

basekit::Result<BlockStructure> Communicator::GetBypassedLowerBlock(const BlockInfo& info) const {
  std::lock_guard lock(bypass_lock_);
  auto found = bypass_.find(BypassKey(info));
  if (found == bypass_.end()) {
    return basekit::Fail(basekit::Format("error : block %+v not found on bypass map", Upper(info)));
  }
  return copyBlock(found->second);
}

BypassMap Communicator::GetBypassedMap() const {
  std::lock_guard lock(bypass_lock_);
  return bypass_;
}

bool Communicator::GetBypassedBlockStatusFromBypassedMap(const BlockInfo& info) const {
  std::lock_guard lock(bypass_lock_);
  return bypass_.contains(BypassKey(info));
}

basekit::Result<void> Communicator::addBlockToBypassedMap(const BlockInfo& info, BlockStructure block) {
  log_.Debug("adding block %+v to bypassed map", Upper(info));
  block.Bypass = true;
  std::lock_guard lock(bypass_lock_);
  bypass_[BypassKey(info)] = std::move(block);
  return dsp::writeBypassMapOnFile(bypass_path_, bypass_);
}

basekit::Result<void> Communicator::deleteBlockFromBypassedMap(const BlockInfo& info) {
  log_.Debug("removing block %+v from bypassed map", Upper(info));
  std::lock_guard lock(bypass_lock_);
  bypass_.erase(BypassKey(info));
  return dsp::writeBypassMapOnFile(bypass_path_, bypass_);
}

basekit::Result<void> Communicator::writeBypassMapOnFile() const {
  std::lock_guard lock(bypass_lock_);
  return dsp::writeBypassMapOnFile(bypass_path_, bypass_);
}

basekit::Result<void> Communicator::setBypassProperty(const BlockInfo& info, bool bypass) {
  std::lock_guard lock(lock_);
  return dsp::setBypassProperty(valorized_, info, bypass);
}

}  // namespace dsp
