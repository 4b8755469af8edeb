#pragma once
// The microcontroller and the DSP behind the bus: each command answered from the board's state in
// its reply shape (result, data then status, autoread add), the state changed as the device would.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "simboard/state.h"

namespace simboard::internal {

struct Outcome {
  Bytes payload;  // of the reply frame
  // Frames the device sends of its own afterwards: "machine ready" after a restart.
  std::vector<std::pair<std::chrono::milliseconds, Bytes>> later;
};

// Nothing for a command the device does not know.
std::optional<Outcome> AnswerAsDevice(BoardState& state, std::uint8_t address, std::uint8_t command,
                                      std::span<const std::uint8_t> payload);

// True while the DSP sends meters: autosend on for all and at least one entry enabled.
bool MetersOn(const DspState& dsp);
// One meter frame (0xA2) with the levels of the enabled entries, 0 for the others.
Bytes MeterFrameFor(const DspState& dsp);

}  // namespace simboard::internal
