#pragma once
// Byte forms shared by the handler's commands.

#include <bit>
#include <cstdint>

#include "boardbus/frame.h"

namespace dsp {

// A block number as the bus carries it: its low 16 bits, most significant byte first.
inline wirebus::Bytes BlockNumber(std::uint32_t block) {
  return {static_cast<std::uint8_t>(block >> 8 & 0xFF), static_cast<std::uint8_t>(block & 0xFF)};
}

// An IEEE-754 single, least significant byte first.
inline void AppendFloat(wirebus::Bytes& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

inline float FloatAt(const std::uint8_t* bytes) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                         static_cast<std::uint32_t>(bytes[3]) << 24));
}

inline basekit::Error ReplyError(const wirebus::Reply& reply) { return reply.error.value_or(basekit::Error()); }

}  // namespace dsp
