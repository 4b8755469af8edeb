#include "frame/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "basekit/format.h"
#include "basekit/text.h"

namespace serpiogate {
namespace {

basekit::Error Syntax(std::string_view function, std::string_view text) {
  return basekit::Error(basekit::Format("strconv.%s: parsing %s: invalid syntax", function, basekit::Quote(text)));
}

basekit::Error Range(std::string_view function, std::string_view text) {
  return basekit::Error(basekit::Format("strconv.%s: parsing %s: value out of range", function, basekit::Quote(text)));
}

// The special words: "inf", "+Infinity", "NaN", ...
bool Special(std::string_view text, double& out) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (basekit::EqualFold(body, "inf") || basekit::EqualFold(body, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (basekit::EqualFold(body, "nan") && body.size() == text.size()) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Parses a float of type T from the whole text. out_of_range reports a magnitude too large.
template <class T>
bool ParseWhole(std::string_view text, T& out, bool& out_of_range) {
  out_of_range = false;
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  auto format = std::chars_format::general;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    // Hexadecimal needs its binary exponent.
    if (body.find_first_of("pP") == std::string_view::npos) return false;
    body.remove_prefix(2);
    format = std::chars_format::hex;
  }
  // A digit or the point first: from_chars would also take a sign of its own and its words for
  // infinity and not-a-number ("nan(12)"), which Special alone decides on.
  const int first = body.empty() ? 0 : static_cast<unsigned char>(body[0]);
  const bool digit = format == std::chars_format::hex ? std::isxdigit(first) : std::isdigit(first);
  if (!digit && first != '.') return false;
  T value{};
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, format);
  if (end != body.data() + body.size()) return false;
  if (error == std::errc::result_out_of_range) {
    // Underflow rounds to zero or a subnormal, which is no error; overflow is.
    double wide = 0;
    const auto [wide_end, wide_error] = std::from_chars(body.data(), body.data() + body.size(), wide, format);
    if (wide_error == std::errc() && std::abs(wide) < 1.0) {
      out = static_cast<T>(negative ? -wide : wide);
      return true;
    }
    out_of_range = true;
    return false;
  }
  if (error != std::errc()) return false;
  out = negative ? -value : value;
  return true;
}

}  // namespace

basekit::Result<float> ParseFloat32(std::string_view text) {
  double special = 0;
  if (Special(text, special)) return static_cast<float>(special);
  float value = 0;
  bool out_of_range = false;
  if (ParseWhole(text, value, out_of_range)) return value;
  if (out_of_range) return basekit::Fail(Range("ParseFloat", text));
  return basekit::Fail(Syntax("ParseFloat", text));
}

basekit::Result<double> ParseFloat64(std::string_view text) {
  double value = 0;
  if (Special(text, value)) return value;
  bool out_of_range = false;
  if (ParseWhole(text, value, out_of_range)) return value;
  if (out_of_range) return basekit::Fail(Range("ParseFloat", text));
  return basekit::Fail(Syntax("ParseFloat", text));
}

basekit::Result<std::int64_t> ParseInt(std::string_view text, int bits) {
  std::string_view body = text;
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty() || body[0] == '+') return basekit::Fail(Syntax("ParseInt", text));
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, 10);
  if (end != body.data() + body.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return basekit::Fail(Syntax("ParseInt", text));
  }
  const std::int64_t max = bits >= 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (bits - 1)) - 1;
  const std::int64_t min = bits >= 64 ? std::numeric_limits<std::int64_t>::min() : -(std::int64_t{1} << (bits - 1));
  if (error == std::errc::result_out_of_range || value > max || value < min) return basekit::Fail(Range("ParseInt", text));
  return value;
}

basekit::Result<std::uint64_t> ParseUint(std::string_view text, int bits) {
  std::uint64_t value = 0;
  if (text.empty() || text[0] == '-' || text[0] == '+') return basekit::Fail(Syntax("ParseUint", text));
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return basekit::Fail(Syntax("ParseUint", text));
  }
  const std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  if (error == std::errc::result_out_of_range || value > max) return basekit::Fail(Range("ParseUint", text));
  return value;
}

basekit::Result<bool> ParseBool(std::string_view text) {
  for (const auto yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (const auto no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return basekit::Fail(Syntax("ParseBool", text));
}

}  // namespace serpiogate
