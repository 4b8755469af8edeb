#include "number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace jsontext::detail {
namespace {

// std::to_chars without a precision gives the shortest digits that round-trip in the value's own
// type; the scientific form hands them over as "d.ddde+XX", which we lay out ourselves so that
// both widths follow one rule.
template <class F>
std::string Format(F value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text[0]);
  if (e > 1) digits.append(text.substr(2, e - 2));
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int count = static_cast<int>(digits.size());

  // The bounds are compared in the value's own type, so a float32 just below float32(1e-6) already
  // takes the exponent form.
  const F magnitude = std::fabs(value);
  const bool plain = magnitude == F(0) || (magnitude >= F(1e-6) && magnitude < F(1e21));
  if (plain) {
    if (exponent >= count - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  // Exponent form: the sign is always written, the exponent without leading zeros (1e-7, 1e+21).
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(exponent));
  return out;
}

}  // namespace

std::string FormatFloat32(float value) { return Format(value); }
std::string FormatFloat64(double value) { return Format(value); }

}  // namespace jsontext::detail
