/*
 * Byte-level text helpers that ignore the locale: trimming, splitting, ASCII case mapping, channel
 * keys, UTF-8 checking and strict parsing. The functions share no state. Those that take a view
 * never change it; results are new strings, except Trim, whose view points into the caller's text.
 */
#include "basekit/text.h"

#include <charconv>

#include "basekit/format.h"
#include "utf8.h"

namespace basekit {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  // An empty separator would match at position 0 forever, so the whole text is one piece.
  if (separator.empty()) return {std::string(text)};
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    // With no separator left, `at` is npos and this takes the rest. Empty pieces are kept: "a,,b"
    // gives "a", "", "b", and an empty text gives one empty piece.
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

// Three digits are a minimum: 7 gives CHL007, while IsChannelKey accepts exactly three.
std::string ChannelKey(int channel) { return Format("CHL%03d", channel); }

bool IsChannelKey(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return text.size() == 6 && text.starts_with("CHL") && digit(text[3]) && digit(text[4]) && digit(text[5]);
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t rune = 0;
    const std::size_t width = utf8::DecodeRune(text, rune);
    // A real U+FFFD in the text decodes with width 3, so only width 1 marks a bad byte.
    if (rune == utf8::kReplacement && width == 1) return false;
    text.remove_prefix(width);
  }
  return true;
}

Result<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return Fail(Format("strconv.ParseBool: parsing %q: invalid syntax", text));
}

Result<std::int64_t> ParseInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // from_chars alone would accept a leading minus after our sign and stop early at a bad character.
  const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits) return Fail(Format("strconv.Atoi: parsing %q: invalid syntax", text));
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The negative range reaches one further than the positive one.
  const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
    return Fail(Format("strconv.Atoi: parsing %q: value out of range", text));
  }
  // Negating while unsigned avoids signed overflow: for 9223372036854775808 the difference wraps
  // to the same bits, which convert to the smallest int64.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace basekit
