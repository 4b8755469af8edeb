#pragma once
// Messages the boards send on their own: DSP meters, pin states, the reset button, machine ready.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/frame.h"

namespace wirebus {

struct AutoSendData {
  std::string Table;    // "Input", "Output" or "Limiter"
  std::string Channel;  // "CHL001" to "CHL016"
  float Value = 0;
};

// One DSP meter message: sixteen readings of each table.
struct AutosendSingleFrame {
  std::vector<AutoSendData> Input;
  std::vector<AutoSendData> Output;
  std::vector<AutoSendData> Limiter;
};

inline constexpr std::size_t kMeterFrameSize = 56;

// Frame bytes 6 to 21 are the inputs, 22 to 37 the outputs, 38 to 53 the limiters, each a signed
// 8-bit reading. A frame of another length is logged and read for the bytes it has.
AutosendSingleFrame parseAutoReadData(std::span<const std::uint8_t> frame, basekit::Logger& log);

// Bits 3, 2, 1 and 0 of payload byte 0, in that order, each 0 or 1; nothing for a frame without payload.
std::optional<std::array<std::uint8_t, 4>> parseGpioState(std::span<const std::uint8_t> frame);

// The button number and the seconds it was held, read as a data reply; nothing when it is not one.
std::optional<Bytes> parseResetButton(std::span<const std::uint8_t> frame, basekit::Logger& log);

}  // namespace wirebus
