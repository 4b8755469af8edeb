#pragma once
// Shortest decimal text of a float, in the number form of the record encoding.

#include <string>

namespace jsontext::detail {

// The fewest digits that read back as the same float32 (or float64) value: plain notation for
// 1e-6 <= |x| < 1e21, exponent notation outside (1e-7, 1.5e+21), "0" and "-0" for the zeros.
// The value must be finite; NaN and infinities have no JSON form.
std::string FormatFloat32(float value);
std::string FormatFloat64(double value);

}  // namespace jsontext::detail
