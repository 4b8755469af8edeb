#pragma once
// The rounding of DSP values by parameter name, in double precision from the 32-bit value: GAIN and
// BOOST to the nearest 0.5 and Q to the nearest 0.01 (halves away from zero), FREQ and DELAY
// truncated to whole numbers in the 32-bit range; any other parameter unchanged.

#include <string_view>

namespace oscbridge {

float Quantize(std::string_view parameter, float value);

}  // namespace oscbridge
