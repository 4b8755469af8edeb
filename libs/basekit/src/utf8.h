#pragma once
// UTF-8 decoding shared by the formatter and the glob matcher (private to basekit).

#include <cstddef>
#include <string_view>

namespace basekit::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the rune at the start of text (which must not be empty); an invalid byte is one rune of
// width 1 whose value is kReplacement.
inline std::size_t DecodeRune(std::string_view text, char32_t& rune) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  rune = kReplacement;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (length == 0 || b0 > 0xF4 || text.size() < length) return 1;
  char32_t value = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  rune = value;
  return length;
}

}  // namespace basekit::utf8
