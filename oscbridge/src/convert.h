#pragma once
// The conversions of loosely typed OSC arguments to what a route needs. Any number kind converts to
// a number; nothing else does, and no number becomes text. On an error the value is zero.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "src/message.h"

namespace oscbridge {

basekit::Result<float> AsFloat32(const Argument& argument);
// Floats are truncated toward zero and held to the 32-bit range (NaN gives 0); a 64-bit integer
// gives its low 32 bits.
basekit::Result<std::int32_t> AsInt32(const Argument& argument);
basekit::Result<std::string> AsString(const Argument& argument);

// Of the message's first argument; "bad arguments : []" when it has none.
basekit::Result<float> ArgumentsAsFloat32(const Message& message);
basekit::Result<std::int32_t> ArgumentsAsInt32(const Message& message);
// A number, true when not 0; OSC's own true and false are refused.
basekit::Result<bool> ArgumentsAsBool(const Message& message);
basekit::Result<std::string> ArgumentsAsString(const Message& message);

// The parts of an address: one leading '/' dropped, then split at every '/', empty parts kept.
std::vector<std::string> TokenizeOscAddress(std::string_view address);

// Truncation toward zero into the 32-bit range, NaN as 0.
std::int32_t TruncateToInt32(double value);

}  // namespace oscbridge
