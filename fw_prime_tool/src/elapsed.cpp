#include "src/elapsed.h"

#include <cstdint>

namespace fwprime {
namespace {

// `value` in units of 10^-digits, without trailing zeros after the point.
std::string Decimal(std::uint64_t value, int digits) {
  std::string whole = std::to_string(value);
  if (digits == 0) return whole;
  if (whole.size() <= static_cast<std::size_t>(digits)) whole.insert(0, static_cast<std::size_t>(digits) + 1 - whole.size(), '0');
  std::string text = whole.substr(0, whole.size() - static_cast<std::size_t>(digits)) + "." +
                     whole.substr(whole.size() - static_cast<std::size_t>(digits));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds duration) {
  const bool negative = duration.count() < 0;
  const std::uint64_t ns = negative ? 0 - static_cast<std::uint64_t>(duration.count()) : static_cast<std::uint64_t>(duration.count());
  std::string text;
  if (ns == 0) {
    text = "0s";
  } else if (ns < 1000) {
    text = std::to_string(ns) + "ns";
  } else if (ns < 1000000) {
    text = Decimal(ns, 3) + "µs";
  } else if (ns < 1000000000) {
    text = Decimal(ns, 6) + "ms";
  } else {
    const std::uint64_t seconds = ns / 1000000000;
    const std::string rest = Decimal(ns % 60000000000, 9) + "s";
    if (seconds < 60) {
      text = rest;
    } else if (seconds < 3600) {
      text = std::to_string(seconds / 60) + "m" + rest;
    } else {
      text = std::to_string(seconds / 3600) + "h" + std::to_string(seconds / 60 % 60) + "m" + rest;
    }
  }
  return negative ? "-" + text : text;
}

}  // namespace fwprime
