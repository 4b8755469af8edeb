// Thin operations that turn names into board bus payloads: the DSP's meter (autosend) tables, the
// DSP program and parameter loading, FIR slots, the microcontroller's channel modes and the FRAM
// record of a block. Every name error is returned before anything is sent.

#include <cmath>

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/dsp/handler.h"
#include "payload.h"

namespace dsp {

using wirebus::Bytes;

namespace {

basekit::Result<void> Done(const wirebus::Reply& reply) {
  if (!reply.ok()) return std::unexpected(ReplyError(reply));
  return {};
}

basekit::Result<Bytes> DataOf(wirebus::Reply reply) {
  if (!reply.ok()) return std::unexpected(ReplyError(reply));
  return std::move(reply.data);
}

basekit::Error InvalidMicroData(const Bytes& data) {
  return basekit::Error(basekit::Format("error: received invalid data from micro %+v", data));
}

// The channel number of a name: 1 to 256, so that its index fits one byte and names one channel.
basekit::Result<std::uint8_t> ChannelIndex(std::string_view name, std::string_view digits) {
  auto number = basekit::ParseInt(digits);
  if (!number) return std::unexpected(number.error());
  if (*number < 1 || *number > 256) return basekit::Fail(basekit::Format("invalid channel name %s", name));
  return static_cast<std::uint8_t>(*number - 1);
}

void AppendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendLittleEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

basekit::Result<std::uint8_t> getTableNumberFromName(std::string_view name) {
  const std::string upper = basekit::ToUpper(name);
  if (upper == "INPUT") return 0;
  if (upper == "OUTPUT") return 1;
  if (upper == "LIMITER") return 2;
  return basekit::Fail(basekit::Format(
      "wrong table name : %s , allowed values are : 'input' , 'output' , 'limiter' ( output limits) ", name));
}

basekit::Result<std::uint8_t> getChannelNumberFromNameBase0(std::string_view name) {
  const std::vector<std::string> parts = basekit::Split(basekit::ToLower(name), "chl");
  if (parts.size() < 2) return basekit::Fail(basekit::Format("invalid channel name %s", name));
  return ChannelIndex(name, parts[1]);
}

BlockInfo toUpperInfo(std::string_view section, std::string_view channel, std::string_view block) {
  return {basekit::ToUpper(section), basekit::ToUpper(channel), basekit::ToUpper(block)};
}

basekit::Result<Bytes> Communicator::getAutoreadBlockNumber(std::string_view table, std::string_view channel) const {
  const std::string upper = basekit::ToUpper(table);
  BlockInfo info;
  if (upper == "INPUT") {
    info = toUpperInfo("INPUT", channel, "RBACK-1");
  } else if (upper == "OUTPUT") {
    info = toUpperInfo("FACTORY", channel, "RBACK-1");
  } else if (upper == "LIMITER") {
    info = toUpperInfo("FACTORY", channel, "RBACK-2");
  } else {
    return basekit::Fail(basekit::Format("invalid table name %s", upper));
  }
  auto block = GetBlockStructure(info);
  if (!block) return std::unexpected(block.error());
  return BlockNumber(block->Block_n);
}

basekit::Result<void> Communicator::EnableSendAutoreadData(std::string_view channel, std::string_view table) {
  return SendAutoreadEnable(channel, table, 1);
}

basekit::Result<void> Communicator::DisableSendAutoreadData(std::string_view channel, std::string_view table) {
  return SendAutoreadEnable(channel, table, 0);
}

basekit::Result<void> Communicator::SendAutoreadEnable(std::string_view channel, std::string_view table,
                                                       std::uint8_t on) {
  auto index = getChannelNumberFromNameBase0(channel);
  if (!index) return std::unexpected(index.error());
  auto number = getTableNumberFromName(table);
  if (!number) return std::unexpected(number.error());
  return Done(comm_.DspCmdAutosendEnable(Bytes{*index, *number, on}));
}

basekit::Result<void> Communicator::AddAutosendEntry(std::string_view table, std::string_view channel, float min_db,
                                                     float max_db) {
  auto block = getAutoreadBlockNumber(table, channel);
  if (!block) return std::unexpected(block.error());
  auto number = getTableNumberFromName(table);
  if (!number) return std::unexpected(number.error());
  auto index = getChannelNumberFromNameBase0(channel);
  if (!index) return std::unexpected(index.error());
  Bytes payload = {*index, *number, (*block)[0], (*block)[1], 0};
  AppendFloat(payload, min_db);
  AppendFloat(payload, max_db);
  return Done(comm_.DspCmdAutoreadAdd(payload));
}

basekit::Result<void> Communicator::RemoveAutosendEntry(std::string_view channel, std::string_view table) {
  auto index = getChannelNumberFromNameBase0(channel);
  if (!index) return std::unexpected(index.error());
  auto number = getTableNumberFromName(table);
  if (!number) return std::unexpected(number.error());
  return Done(comm_.DspCmdAutoreadRemove(Bytes{*index, *number}));
}

basekit::Result<void> Communicator::RemoveAllAutosendEntry(std::string_view table) {
  auto number = getTableNumberFromName(table);
  if (!number) return std::unexpected(number.error());
  return Done(comm_.DspCmdAutoreadRemoveAll(Bytes{*number}));
}

basekit::Result<AutosendEntry> Communicator::ReadAutosendEntry(std::string_view channel, std::string_view table) {
  auto index = getChannelNumberFromNameBase0(channel);
  if (!index) return std::unexpected(index.error());
  auto number = getTableNumberFromName(table);
  if (!number) return std::unexpected(number.error());
  auto data = DataOf(comm_.DspCmdAutoreadRead(Bytes{*index, *number}));
  if (!data) return std::unexpected(data.error());
  if (data->size() < 12) return std::unexpected(InvalidMicroData(*data));
  return AutosendEntry{basekit::Format("CHL%03d", (*data)[0] + 1), FloatAt(data->data() + 4), FloatAt(data->data() + 8)};
}

basekit::Result<void> Communicator::SetAutosendInterval(int milliseconds) {
  if (milliseconds < 1 || milliseconds > 65535) {
    return basekit::Fail("invalid interval value : interval must be  >= 1 ms and < 65536 ms");
  }
  return Done(comm_.DspCmdSetAutosendInterval(
      Bytes{static_cast<std::uint8_t>(milliseconds >> 8), static_cast<std::uint8_t>(milliseconds & 0xFF)}));
}

basekit::Result<void> Communicator::StartAllAutosend() { return Done(comm_.DspCmdAutosendEnableAll(Bytes{1})); }
basekit::Result<void> Communicator::StopAllAutosend() { return Done(comm_.DspCmdAutosendEnableAll(Bytes{0})); }
basekit::Result<void> Communicator::Reinit() { return Done(comm_.DspCmdReinit()); }
basekit::Result<void> Communicator::StartDspProg() { return Done(comm_.DspCmdStartDspProg()); }
basekit::Result<void> Communicator::StartDspParamProg() { return Done(comm_.DspCmdStartParamProg()); }
basekit::Result<void> Communicator::SendDspProgBlock(std::span<const std::uint8_t> bytes) {
  return Done(comm_.DspCmdBlockDspProg(bytes));
}
basekit::Result<void> Communicator::SendDspEndProg(std::span<const std::uint8_t> bytes) {
  return Done(comm_.DspCmdEndDspProg(bytes));
}
basekit::Result<void> Communicator::SendDspParamBlock(std::span<const std::uint8_t> bytes) {
  return Done(comm_.DspCmdBlockParam(bytes));
}
basekit::Result<void> Communicator::SendDspEndParamProg(std::span<const std::uint8_t> bytes) {
  return Done(comm_.DspCmdEndParamProg(bytes));
}

basekit::Result<void> Communicator::FirSelectArea(std::uint32_t slot) {
  return Done(comm_.DspCmdSelectArea(static_cast<std::uint8_t>(0x90 + slot)));
}

basekit::Result<void> Communicator::FirProgData(std::span<const std::uint8_t> bytes) {
  return Done(comm_.DspCmdProgDataFir(bytes));
}

basekit::Result<Bytes> Communicator::GetFramData(std::uint32_t block) { return DataOf(comm_.DspCmdGetBlockFramData(block)); }

// Channel modes name the channel by the number after the first three characters ("CHL002" is 2).
basekit::Result<std::uint8_t> Communicator::GetChannelState(std::string_view channel) {
  if (channel.size() < 4) return basekit::Fail(basekit::Format("invalid channel name %s", channel));
  auto index = ChannelIndex(channel, channel.substr(3));
  if (!index) return std::unexpected(index.error());
  auto data = DataOf(comm_.MicroCmdGetChMode(Bytes{*index}));
  if (!data) return std::unexpected(data.error());
  if (data->empty()) return std::unexpected(InvalidMicroData(*data));
  return (*data)[0];
}

basekit::Result<Bytes> Communicator::SetChannelState(std::string_view channel, std::uint32_t state) {
  if (channel.size() < 4) return basekit::Fail(basekit::Format("invalid channel name %s", channel));
  auto index = ChannelIndex(channel, channel.substr(3));
  if (!index) return std::unexpected(index.error());
  return DataOf(comm_.MicroCmdSetChMode(Bytes{*index, static_cast<std::uint8_t>(state)}));
}

std::string PrepareFirName(std::string_view name) {
  std::string prepared(name.substr(0, 32));
  prepared.resize(32, '-');
  return prepared;
}

Bytes PrepareFirArray(std::uint32_t a, std::uint16_t b, std::uint32_t c, std::string_view name, std::uint32_t d,
                      std::uint16_t e, std::span<const std::uint8_t> taps) {
  Bytes data;
  data.reserve(48 + taps.size());
  AppendBigEndian(data, b, 2);
  AppendBigEndian(data, a, 4);
  AppendBigEndian(data, c, 4);
  const std::string fixed = PrepareFirName(name);
  data.insert(data.end(), fixed.begin(), fixed.end());
  AppendLittleEndian(data, d, 4);
  AppendLittleEndian(data, e, 2);
  data.insert(data.end(), taps.begin(), taps.end());
  return data;
}

basekit::Result<Bytes> PrepareTapsArray(std::span<const float> taps) {
  Bytes data;
  data.reserve(taps.size() * 4);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const float tap = taps[i];
    if (!std::isfinite(tap) || std::fabs(tap) >= 128.0f) {
      return basekit::Fail(basekit::Format("invalid FIR tap %v at %d: must be a number above -128 and below 128", tap, i));
    }
    const float scaled = tap * 16777216.0f;  // 2^24, in single precision
    const auto fixed = static_cast<std::int32_t>(std::round(scaled));
    AppendBigEndian(data, static_cast<std::uint32_t>(fixed), 4);
  }
  return data;
}

}  // namespace dsp
