#pragma once
// The OSC 1.0 codec. Decoding checks every datagram against our own rules before oscpack reads it:
// only the tags i h f d s b T F N t, every string and blob inside the datagram, "#bundle" with its
// time tag and elements whose sizes fit, and bundles nested at most kMaxBundleDepth deep, so that no
// datagram can run the decoder out of its bounds or its stack. oscpack's exceptions stop at this
// file's edge.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "src/message.h"

namespace oscbridge {

inline constexpr int kMaxBundleDepth = 8;
inline constexpr std::size_t kMaxDatagram = 65535;

// The messages of one packet, in the order they are handled: a message alone; for a bundle its own
// messages in order, then each nested bundle's the same way (depth first, outer before inner).
// Fails with the reason a datagram is dropped ("not an OSC packet", "unsupported type tag 'c'", ...).
basekit::Result<std::vector<Message>> DecodePacket(std::span<const std::uint8_t> datagram);

// A reply: strings as s, 32-bit integers as i, 32-bit floats as f, booleans as the tags T and F
// without data. Other kinds are not replied and fail.
basekit::Result<std::string> EncodeMessage(const Message& message);

}  // namespace oscbridge
