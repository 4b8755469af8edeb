/*
 * Turns a printf-style format and a list of typed arguments into text, with verbs and flags much
 * like those of Go's fmt. FormatArgs walks the format, fills one FormatSpec per placeholder and
 * has the next argument render itself with it; the functions in format_internal each lay out one
 * kind of value by the spec's verb. Width is applied last, in Pad, so sign, precision and zero
 * filling must be settled before a text gets there. Mistakes in a format show up in the output as
 * marks that begin with "%!". Output is appended to the caller's string, and no state is kept
 * between calls.
 */
#include "basekit/format.h"

#include <charconv>
#include <cmath>

#include "utf8.h"

namespace basekit {
namespace {

using utf8::DecodeRune;
using utf8::kReplacement;
constexpr int kMaxWidth = 1'000'000;  // a larger width is a broken format, not a wish for a huge line

// Surrogates and values above 0x10FFFF have no UTF-8 form, so they are replaced first and the
// branches below see only runes they can encode. U+00E9 takes the two-byte branch: 0xC0 | 3 gives
// C3 and 0x80 | 0x29 gives A9.
void AppendRune(std::string& out, char32_t rune) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacement;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

// Each DecodeRune step counts as one, whatever its length in bytes. The loop relies on DecodeRune
// returning at least 1 for a text that is not empty.
std::size_t RuneCount(std::string_view text) {
  std::size_t count = 0;
  char32_t rune;
  while (!text.empty()) {
    text.remove_prefix(DecodeRune(text, rune));
    ++count;
  }
  return count;
}

// Widths count runes, so that "%-10s" lines up texts with accents.
void Pad(std::string& out, const FormatSpec& spec, std::string_view text) {
  // The text is scanned only when a width was given. With width 5, "né" has 2 runes in 3 bytes and
  // gets 3 spaces; a text wider than the width is never cut.
  const std::size_t runes = spec.width > 0 ? RuneCount(text) : 0;
  const std::size_t fill = spec.width > 0 && runes < static_cast<std::size_t>(spec.width) ? spec.width - runes : 0;
  if (!spec.minus) out.append(fill, ' ');
  out += text;
  if (spec.minus) out.append(fill, ' ');
}

// The mark carries the verb, the type and the value, so the boolean true under %d gives
// "%!d(bool=true)". Width and flags are not applied to it.
void BadVerb(std::string& out, const FormatSpec& spec, const char* type, std::string_view value) {
  out += "%!";
  out += spec.verb;
  out.append("(").append(type).append("=").append(value).append(")");
}

// Printable as Go's unicode.IsPrint sees it, without its tables: every rune outside ASCII except the
// controls, spaces, invisible formatting marks and private-use runes that commonly hide in texts.
bool IsPrintable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA0 || r == 0xAD || r == 0x1680 || r == 0x061C || r == 0x180E || r == 0xFEFF) return false;
  if (r == 0xA0 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  // The planes from 0xF0000 up are private use, so that test needs no upper bound.
  if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000 || (r >= 0xE0000 && r <= 0xE007F)) return false;
  return true;
}

// Writes exactly the given number of digits, highest first and with leading zeros; bits above them
// are dropped. 0x1B with 2 digits gives "1b".
void AppendHex(std::string& out, unsigned long long value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

void AppendEscaped(std::string& out, char32_t rune, char quote, bool ascii_only) {
  if (rune == static_cast<char32_t>(quote) || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (ascii_only ? (rune < 0x80 && IsPrintable(rune)) : IsPrintable(rune)) {
    AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

std::string QuoteWith(std::string_view text, char quote, bool ascii_only) {
  std::string out(1, quote);
  while (!text.empty()) {
    char32_t rune;
    const std::size_t width = DecodeRune(text, rune);
    // The width tells the two cases apart: a replacement rune really written in the text takes
    // more than one byte and is handled like any other rune.
    if (rune == kReplacement && width == 1) {  // a byte that is not UTF-8 is shown as itself
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else {
      AppendEscaped(out, rune, quote, ascii_only);
    }
    text.remove_prefix(width);
  }
  out += quote;
  return out;
}

std::string QuoteRune(unsigned long long code, bool ascii_only) {
  // The range is checked before narrowing: 0x100000041 cut to 32 bits would show as 'A' instead of
  // the replacement rune.
  char32_t rune = code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? kReplacement : static_cast<char32_t>(code);
  std::string out = "'";
  AppendEscaped(out, rune, '\'', ascii_only);
  out += '\'';
  return out;
}

// Hexadecimal of a text's bytes: "%x" 6869, "% x" 68 69, "%#x" 0x6869, "%# x" 0x68 0x69.
void HexText(std::string& out, const FormatSpec& spec, std::string_view text) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = spec.verb == 'X' ? kUpper : kLower;
  const std::string_view prefix = spec.verb == 'X' ? "0X" : "0x";
  // Precision limits the bytes read, not the hex digits written: "%.2x" of "hello" gives "6865".
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
    text = text.substr(0, spec.precision);
  }
  std::string hex;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (spec.space && i > 0) hex += ' ';
    if (spec.sharp && (spec.space || i == 0)) hex += prefix;
    const auto b = static_cast<unsigned char>(text[i]);
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  Pad(out, spec, hex);
}

// Digits come out lowest first, so each is inserted at the front. The loop body runs once even for
// zero, which gives "0" and not an empty text. The base must lie between 2 and 16, the length of
// the digit tables.
std::string Digits(unsigned long long value, int base, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string text;
  do {
    text.insert(text.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return text;
}

// Sign and magnitude arrive apart so that the most negative 64-bit integer needs no special case.
// The text is built from the inside out: digits, zeros up to the minimum, then sign and base
// prefix in front, and last the padding with spaces.
void FormatInteger(std::string& out, const FormatSpec& spec, bool negative, unsigned long long magnitude,
                   int base, bool upper) {
  std::size_t minimum = 0;
  // A precision overrides the zero flag: "%08.3d" of 7 gives "007" after five spaces, not eight
  // digits.
  if (spec.precision >= 0) {
    if (spec.precision == 0 && magnitude == 0) {  // %.0d of zero prints nothing but the padding
      Pad(out, spec, "");
      return;
    }
    minimum = spec.precision;
  } else if (spec.zero && !spec.minus && spec.width > 0) {
    // One column is kept for the sign. "%+06d" of 42 has a minimum of 5 digits, so "00042" becomes
    // "+00042", six wide.
    minimum = spec.width - ((negative || spec.plus || spec.space) ? 1 : 0);
  }
  std::string digits = Digits(magnitude, base, upper);
  if (digits.size() < minimum) digits.insert(0, minimum - digits.size(), '0');
  std::string text = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  if (spec.sharp) {
    // A number that already starts with 0 needs no further octal mark: "%#o" gives "010" for 8 but
    // plain "0" for 0.
    if (base == 8 && digits[0] != '0') text += '0';
    if (base == 16) text += upper ? "0X" : "0x";
    if (base == 2) text += "0b";
  }
  text += digits;
  Pad(out, spec, text);
}

// std::from_chars does not accept a leading plus, so it is removed first: "+06" gives 6 and "-05"
// gives -5.
int ParseExponent(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(text.data(), text.data() + text.size(), exponent);
  return exponent;
}

// The shortest text that reads back as the same value, laid out as Go's %v lays it out: plain
// decimals for exponents from -4 to 5, else d.ddde+XX.
std::string Shortest(double value, bool single, char exponent_char) {
  char buffer[64];
  // The cast back to float matters: the float 0.1 is "1e-01" as a float, but as a double it would
  // need 1.0000000149011612e-01 to read back the same.
  const auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                                             std::chars_format::scientific)
                             : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, result.ptr - buffer);
  std::string out;
  if (text[0] == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  // With the point gone, the digits and the exponent alone describe the number: 1234.5 arrives as
  // "1.2345e+03" and becomes "12345" with exponent 3.
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  const int exponent = ParseExponent(text.substr(e + 1));
  if (exponent < -4 || exponent >= 6) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out += exponent_char;
    out += exponent < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(std::abs(exponent));
    // The exponent has at least two digits, as in 1e+06.
    if (magnitude.size() < 2) out += '0';
    out += magnitude;
  } else if (exponent >= 0) {
    // An exponent of 3 means four digits before the point, so "12345" is split into "1234.5". Too
    // few digits are filled with zeros: 100000 has the single digit "1" and gets five more.
    const std::size_t whole = exponent + 1;
    if (digits.size() < whole) digits.append(whole - digits.size(), '0');
    out.append(digits, 0, whole);
    if (digits.size() > whole) out.append(".").append(digits, whole);
  } else {
    // For 0.00012 the digits are "12" and the exponent is -4, so three zeros go between "0." and
    // the digits.
    out.append("0.").append(-exponent - 1, '0').append(digits);
  }
  return out;
}

// Without a precision, e and f use six decimals, while g, G and v take the shortest exact text. A
// minus, if there is one, stays at the front of the result, where Float looks for it.
std::string FloatText(double value, bool single, char verb, int precision) {
  char buffer[400];  // a double in plain decimals with the largest precision we print fits
  std::to_chars_result result{};
  const auto end = buffer + sizeof buffer;
  switch (verb) {
    case 'e':
    case 'E':
      result = std::to_chars(buffer, end, value, std::chars_format::scientific, precision < 0 ? 6 : precision);
      break;
    case 'f':
    case 'F':
      result = std::to_chars(buffer, end, value, std::chars_format::fixed, precision < 0 ? 6 : precision);
      break;
    default:
      if (precision < 0) return Shortest(value, single, verb == 'G' ? 'E' : 'e');
      // In this format the precision counts significant digits, and there must be at least one, so
      // 0 is raised to 1.
      result = std::to_chars(buffer, end, value, std::chars_format::general, precision == 0 ? 1 : precision);
      break;
  }
  // 1e308 has 309 digits before the point, so "%.100f" would need 410 characters; to_chars then
  // reports an error and the mark replaces the number.
  if (result.ec != std::errc()) return "%!(BADPREC)";
  std::string text(buffer, result.ptr);
  // to_chars writes a lower-case e, so the upper-case verbs change it afterwards.
  if (verb == 'E' || verb == 'G') {
    for (char& c : text) {
      if (c == 'e') c = 'E';
    }
  }
  return text;
}

}  // namespace

std::string Quote(std::string_view text, bool ascii_only) { return QuoteWith(text, '"', ascii_only); }

namespace format_internal {

void Integer(std::string& out, const FormatSpec& spec, bool negative, unsigned long long magnitude,
             const char* type) {
  switch (spec.verb) {
    case 'v':
      // Under %#v an unsigned type, known by the first letter of its type name, is shown in
      // hexadecimal. This path skips Pad, so the width has no effect.
      if (spec.sharp_v && type[0] == 'u') {
        out += "0x" + Digits(magnitude, 16, false);
        return;
      }
      [[fallthrough]];
    case 'd':
    case 's':
      return FormatInteger(out, spec, negative, magnitude, 10, false);
    case 'x':
      return FormatInteger(out, spec, negative, magnitude, 16, false);
    case 'X':
      return FormatInteger(out, spec, negative, magnitude, 16, true);
    case 'o':
      return FormatInteger(out, spec, negative, magnitude, 8, false);
    case 'b':
      return FormatInteger(out, spec, negative, magnitude, 2, false);
    case 'c': {
      std::string text;
      AppendRune(text, negative || magnitude > 0x10FFFF ? kReplacement : static_cast<char32_t>(magnitude));
      return Pad(out, spec, text);
    }
    case 'q':
      return Pad(out, spec, QuoteRune(negative ? kReplacement : magnitude, spec.plus));
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      // Floating verbs work on integers too: "%f" of 3 gives "3.000000". A double holds 53 bits,
      // so larger magnitudes may be rounded.
      const double value = static_cast<double>(magnitude);
      return Float(out, spec, negative ? -value : value, false);
    }
    default:
      return BadVerb(out, spec, type, (negative ? "-" : "") + Digits(magnitude, 10, false));
  }
}

// Sign and body are kept apart until the end, so that zeros can go between them: "%08.2f" of
// -3.14159 has the sign "-" and the body "3.14", gets three zeros and becomes "-0003.14".
void Float(std::string& out, const FormatSpec& spec, double value, bool single) {
  char verb = spec.verb;
  switch (verb) {
    case 's':
      verb = 'v';
      break;
    case 'v':
    case 'g':
    case 'G':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
      break;
    default:
      return BadVerb(out, spec, single ? "float32" : "float64", FloatText(value, single, 'v', -1));
  }
  std::string sign;
  std::string body;
  if (std::isnan(value)) {
    sign = spec.plus ? "+" : spec.space ? " " : "";
    body = "NaN";
  } else if (std::isinf(value)) {
    sign = value < 0 ? "-" : spec.space && !spec.plus ? " " : "+";  // "+Inf" even without the flag
    body = "Inf";
  } else {
    body = FloatText(value, single, verb, spec.precision);
    // The sign is read from the text and not from a comparison with zero, which keeps the minus of
    // a negative zero.
    if (body[0] == '-') {
      sign = "-";
      body.erase(0, 1);
    } else {
      sign = spec.plus ? "+" : spec.space ? " " : "";
    }
  }
  const std::size_t length = sign.size() + body.size();
  // NaN and infinities are never filled with zeros; Pad gives them spaces even when the zero flag
  // is set.
  if (spec.zero && !spec.minus && std::isfinite(value) && spec.width > 0 &&
      length < static_cast<std::size_t>(spec.width)) {
    body.insert(0, spec.width - length, '0');
  }
  Pad(out, spec, sign + body);
}

void Bool(std::string& out, const FormatSpec& spec, bool value) {
  const std::string_view text = value ? "true" : "false";
  if (spec.verb == 't' || spec.verb == 'v' || spec.verb == 's') return Pad(out, spec, text);
  BadVerb(out, spec, "bool", text);
}

// Under v, s and c the byte goes out unchanged, even if it is only part of a UTF-8 sequence. Verbs
// not listed here treat it as a number, so %d of 'A' gives 65; going through unsigned char keeps
// bytes from 0x80 up positive.
void Char(std::string& out, const FormatSpec& spec, char value) {
  const auto code = static_cast<unsigned char>(value);
  switch (spec.verb) {
    case 'v':
    case 's':
    case 'c':
      return Pad(out, spec, std::string_view(&value, 1));
    case 'q':
      return Pad(out, spec, QuoteRune(code, spec.plus));
    default:
      return Integer(out, spec, false, code, "char");
  }
}

// Precision has two meanings here: runes for v, s and q, but bytes for x and X, where HexText
// applies it. %#v ignores it and quotes the whole text.
void Text(std::string& out, const FormatSpec& spec, std::string_view value, const char* type) {
  switch (spec.verb) {
    case 'v':
      if (spec.sharp_v) return Pad(out, spec, Quote(value));
      [[fallthrough]];
    case 's':
    case 'q': {
      if (spec.precision >= 0) {  // %.3s keeps the first three runes
        std::size_t end = 0;
        char32_t rune;
        // The end moves by whole runes, so the cut cannot split a multi-byte character.
        for (int n = 0; n < spec.precision && end < value.size(); ++n) end += DecodeRune(value.substr(end), rune);
        value = value.substr(0, end);
      }
      if (spec.verb == 'q') return Pad(out, spec, Quote(value, spec.plus));
      return Pad(out, spec, value);
    }
    case 'x':
    case 'X':
      return HexText(out, spec, value);
    default:
      return BadVerb(out, spec, type, value);
  }
}

void Bytes(std::string& out, const FormatSpec& spec, std::span<const unsigned char> value) {
  const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  switch (spec.verb) {
    case 's':
    case 'q':
    case 'x':
    case 'X':
      return Text(out, spec, text, "[]uint8");
    default:
      break;
  }
  if (spec.verb == 'v' && spec.sharp_v) {
    out += "[]byte{";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      out += "0x" + Digits(value[i], 16, false);
    }
    out += '}';
    return;
  }
  // The other verbs apply to each byte in turn, width and flags included: "%02d" of the bytes 1
  // and 2 gives "[01 02]".
  out += '[';
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i > 0) out += ' ';
    Integer(out, spec, false, value[i], "uint8");
  }
  out += ']';
}

// Each field gets the same spec, so a width pads the single values and not the record as a whole.
// Names are written for %+v and %#v only.
void Record(std::string& out, const FormatSpec& spec, const Fields& fields) {
  const bool names = spec.verb == 'v' && (spec.plus_v || spec.sharp_v);
  out += '{';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ' ';
    if (names) out.append(fields[i].Name()).append(":");
    fields[i].Value().Render(out, spec);
  }
  out += '}';
}

}  // namespace format_internal

// Arguments are used strictly in order, one per placeholder, and a faulty placeholder never stops
// the caller. A missing value leaves a mark and the walk goes on; a missing verb or an oversized
// number ends it, and values still unused are then listed at the end.
std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next_arg = 0;
  std::size_t i = 0;
  // Reads decimal digits at i and leaves i on the first character after them. No digits at all
  // count as 0, so "%.f" means precision 0.
  const auto number = [&](int& value) {
    value = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      value = value * 10 + (format[i++] - '0');
      // Checking after every digit also keeps the int from overflowing: the value is at most
      // kMaxWidth before it is multiplied by ten.
      if (value > kMaxWidth) return false;
    }
    return true;
  };
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    out.append(format.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
    if (percent == std::string_view::npos) break;
    i = percent + 1;

    FormatSpec spec;
    for (bool flags = true; flags && i < format.size(); ) {
      switch (format[i]) {
        case '+': spec.plus = true; break;
        case '-': spec.minus = true; spec.zero = false; break;  // no zeros on the right
        case '#': spec.sharp = true; break;
        case ' ': spec.space = true; break;
        case '0': spec.zero = !spec.minus; break;
        // This continue skips the ++i below, so the first character that is not a flag is left for
        // the width, the precision or the verb.
        default: flags = false; continue;
      }
      ++i;
    }
    bool sane = true;
    // The flag loop has already taken any leading 0, so a width starts with 1 to 9: "%08d" is the
    // zero flag and width 8.
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') sane = number(spec.width);
    if (sane && i < format.size() && format[i] == '.') {
      ++i;
      sane = number(spec.precision);
    }
    if (!sane || i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    if (spec.verb == '%') {  // takes no value and ignores width and flags
      out += '%';
      continue;
    }
    if (spec.verb == 'v') {
      // For %v these two flags choose a form of output and are taken off the ordinary flags;
      // otherwise "%+v" of 5 would print "+5".
      spec.plus_v = std::exchange(spec.plus, false);
      spec.sharp_v = std::exchange(spec.sharp, false);
    }
    // Formatting "%d %d" with the single value 1 gives "1 %!d(MISSING)".
    if (next_arg >= args.size()) {
      out.append("%!").append(1, spec.verb).append("(MISSING)");
      continue;
    }
    args[next_arg++].Render(out, spec);
  }
  if (next_arg < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t n = next_arg; n < args.size(); ++n) {
      if (n > next_arg) out += ", ";
      out.append(args[n].Type()).append("=");
      args[n].Render(out, FormatSpec{});
    }
    out += ')';
  }
  return out;
}

}  // namespace basekit
