#pragma once
// Numbers and flags from path and query texts, failing with the parser's texts that users of the
// API already know:
//   strconv.ParseFloat: parsing "abc": invalid syntax
//   strconv.ParseFloat: parsing "1e40": value out of range
//   strconv.ParseInt: parsing "12a": invalid syntax
//   strconv.Atoi: parsing "x": invalid syntax          (basekit::ParseInt)
//   strconv.ParseBool: parsing "maybe": invalid syntax

#include <cstdint>
#include <string_view>

#include "basekit/error.h"

namespace serpiogate {

// A decimal (or 0x hexadecimal with a p exponent) floating-point number with optional sign,
// fraction and exponent; also "inf" and "infinity" with or without a sign and "nan" without one,
// in any letter case ("-nan", "nan(12)" are no numbers). Rounded to 32 bits; beyond the float32
// range it fails with "value out of range".
basekit::Result<float> ParseFloat32(std::string_view text);
basekit::Result<double> ParseFloat64(std::string_view text);

// A signed decimal integer that fits in `bits` (8, 16, 32, 64).
basekit::Result<std::int64_t> ParseInt(std::string_view text, int bits);
basekit::Result<std::uint64_t> ParseUint(std::string_view text, int bits);

// 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
basekit::Result<bool> ParseBool(std::string_view text);

}  // namespace serpiogate
