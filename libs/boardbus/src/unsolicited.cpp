#include "boardbus/unsolicited.h"

#include "basekit/format.h"

namespace wirebus {
namespace {

constexpr std::size_t kMeterChannels = 16;
constexpr std::size_t kFirstMeterByte = 6;

void ReadTable(std::span<const std::uint8_t> frame, std::size_t first, const char* table,
               std::vector<AutoSendData>& readings) {
  for (std::size_t i = 0; i < kMeterChannels && first + i < frame.size(); ++i) {
    const auto reading = static_cast<std::int8_t>(frame[first + i]);
    readings.push_back({table, basekit::Format("CHL%03d", i + 1), static_cast<float>(reading)});
  }
}

}  // namespace

AutosendSingleFrame parseAutoReadData(std::span<const std::uint8_t> frame, basekit::Logger& log) {
  if (frame.size() != kMeterFrameSize) {
    log.Debug("error : invalid message lenght %d : %+v", frame.size(), Bytes(frame.begin(), frame.end()));
  }
  AutosendSingleFrame meters;
  ReadTable(frame, kFirstMeterByte, "Input", meters.Input);
  ReadTable(frame, kFirstMeterByte + kMeterChannels, "Output", meters.Output);
  ReadTable(frame, kFirstMeterByte + 2 * kMeterChannels, "Limiter", meters.Limiter);
  return meters;
}

std::optional<std::array<std::uint8_t, 4>> parseGpioState(std::span<const std::uint8_t> frame) {
  if (frame.size() < kFrameOverhead + 2) return std::nullopt;
  const std::uint8_t pins = frame[6];
  return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(pins >> 3 & 1), static_cast<std::uint8_t>(pins >> 2 & 1),
                                     static_cast<std::uint8_t>(pins >> 1 & 1), static_cast<std::uint8_t>(pins & 1)};
}

std::optional<Bytes> parseResetButton(std::span<const std::uint8_t> frame, basekit::Logger& log) {
  Reply reply = parseGetDatas(frame);
  if (reply.ok() && reply.data.size() < 2) {
    reply.error = basekit::Error(basekit::Format("error : invalid button event %+v", reply.data));
  }
  if (!reply.ok()) {
    log.Debug("error getting reset button event : %+v", *reply.error);
    return std::nullopt;
  }
  log.Debug("received autosend for button %d ,  seconds %d", reply.data[0], reply.data[1]);
  return Bytes{reply.data[0], reply.data[1]};
}

}  // namespace wirebus
