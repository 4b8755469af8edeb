/*
 * Builds JSON text by appending to one string while a stack of levels tracks the open objects and
 * arrays. Each value passes through BeforeValue and each member name through Key, and these two
 * place the commas, line breaks and indentation. Calls in an impossible order throw
 * std::logic_error at once. A value that JSON cannot carry is written as null and remembered, and
 * Finish then returns that error instead of the text.
 */
#include "jsontext/writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "number.h"

namespace jsontext {
namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0. Overlong forms, surrogates and code
// points above U+10FFFF are not well formed.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  // Past the end of the text this yields 0, which fails the range and continuation tests below, so
  // a cut-off sequence counts as malformed without reading out of bounds.
  auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  const unsigned lead = byte(0);
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The second byte carries the limits: after E0 it starts at A0, since E0 80 80 would be
    // overlong, and after ED it stops at 9F, since ED A0 80 would be the surrogate U+D800.
    const unsigned second = byte(1);
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return second >= low && second <= high && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // Same idea for four bytes: F0 needs at least 90 to reach U+10000, and F4 8F BF BF is
    // U+10FFFF, the last code point.
    const unsigned second = byte(1);
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return second >= low && second <= high && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // < > & are escaped so that the text can sit inside HTML unchanged.
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) {
      out += "\\ufffd";  // one replacement per byte that starts no valid sequence
      // Moving on by a single byte lets the next one be judged afresh: E2 82 followed by 'a' gives
      // two replacements and then the 'a'.
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript source, so they are escaped too.
    if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // Masking with 0xFE ignores the lowest bit, so both A8 and A9 get here and the last byte
      // picks the escape.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  out += '"';
}

template <class F>
const char* NonFiniteName(F value) {
  // NaN has to be tested first: it compares false with 0 and would otherwise be named "-Inf". The
  // value must not be finite.
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

}  // namespace

// A generic value in the same encoding. Numbers keep integer or float as parsed, unless the
// options pass them all through a float64.
template <class BasicJson>
void Writer::Generic(const BasicJson& value) {
  using Type = nlohmann::detail::value_t;
  const bool as_float64 = options_.numbers == Numbers::kFloat64;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return Null();
    case Type::boolean:
      return Bool(value.template get<bool>());
    case Type::number_integer: {
      const auto number = value.template get<std::int64_t>();
      // Passing through a float64 can change large integers: 9007199254740993 is written
      // 9007199254740992.
      return as_float64 ? Float64(static_cast<double>(number)) : Int(number);
    }
    case Type::number_unsigned: {
      const auto number = value.template get<std::uint64_t>();
      return as_float64 ? Float64(static_cast<double>(number)) : Uint(number);
    }
    case Type::number_float:
      return Float64(value.template get<double>());
    case Type::string:
      return String(value.template get_ref<const std::string&>());
    case Type::binary:
      // Binary values come only from binary formats, never from JSON text.
      Null();
      // The null written first uses up a pending key, so the calls that follow stay in a legal
      // order; the error surfaces in Finish.
      return Unsupported("binary");
    case Type::array:
      BeginArray();
      for (const auto& element : value) Generic(element);
      return EndArray();
    case Type::object: {
      // Holds pointers to keys and values so that sorting moves no JSON data.
      std::vector<std::pair<const std::string*, const BasicJson*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
      // An ordered_json holding "b" then "a" is written "a", "b" here; with kInsertion it keeps
      // "b", "a".
      if (options_.keys == Keys::kSorted) {
        // std::string compares as unsigned bytes: ascending byte order.
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      }
      BeginObject();
      for (const auto& [key, member] : members) {
        Key(*key);
        Generic(*member);
      }
      return EndObject();
    }
  }
}

Writer::Writer(Options options) : options_(options) {}

void Writer::Unsupported(std::string_view what) {
  // Keeps the first error only; later ones are dropped.
  if (!error_) error_ = basekit::Error("json: unsupported value: " + std::string(what));
}

void Writer::Break(std::size_t depth) {
  // Indexed by the Indent value, so the entries must stay in the order of that enum.
  static constexpr std::size_t kWidth[] = {0, 1, 2, 4};
  const std::size_t width = kWidth[static_cast<int>(options_.indent)];
  if (width == 0) return;
  out_ += '\n';
  out_.append(depth * width, ' ');
}

// Writes what goes before a value: nothing at the top or after a key, a comma and a line break
// between the elements of an array.
void Writer::BeforeValue() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.object) {
    if (!level.after_key) throw std::logic_error("jsontext::Writer: a value in an object needs a key first");
    // The comma and line break were already written by Key, so a member's value only clears the
    // flag, which allows the next key.
    level.after_key = false;
    return;
  }
  if (level.has_members) out_ += ',';
  level.has_members = true;
  // The array is itself on the stack, so elements of a top-level array are indented by one level.
  Break(levels_.size());
}

void Writer::Key(std::string_view key) {
  // Refuses a key at the top, inside an array, or straight after another key that has no value
  // yet.
  if (levels_.empty() || !levels_.back().object || levels_.back().after_key) {
    throw std::logic_error("jsontext::Writer: a key belongs right inside an object");
  }
  Level& level = levels_.back();
  if (level.has_members) out_ += ',';
  level.has_members = true;
  level.after_key = true;
  Break(levels_.size());
  AppendQuoted(out_, key);
  out_ += options_.indent == Indent::kCompact ? ":" : ": ";
}

void Writer::Open(bool object, char bracket) {
  // Must come before the push: the new container is a value of its parent, and the comma belongs
  // to the parent's level.
  BeforeValue();
  out_ += bracket;
  levels_.push_back(Level{object});
}

void Writer::Close(bool object, char bracket) {
  // Also refuses to close an object whose last key has no value.
  if (levels_.empty() || levels_.back().object != object || levels_.back().after_key) {
    throw std::logic_error("jsontext::Writer: unbalanced close");
  }
  // Read before the pop, which destroys the level.
  const bool has_members = levels_.back().has_members;
  levels_.pop_back();
  // After the pop the depth is the parent's, which lines the closing bracket up with the line that
  // opened it. An empty container gets no break and stays {} or [].
  if (has_members) Break(levels_.size());
  out_ += bracket;
}

void Writer::BeginObject() { Open(true, '{'); }
void Writer::EndObject() { Close(true, '}'); }
void Writer::BeginArray() { Open(false, '['); }
void Writer::EndArray() { Close(false, ']'); }

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void Writer::String(std::string_view value) {
  BeforeValue();
  AppendQuoted(out_, value);
}

void Writer::Int(std::int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void Writer::Uint(std::uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void Writer::Float32(float value) {
  BeforeValue();
  // The formatter needs a finite value, so NaN and infinities are caught here and null takes their
  // place in the text.
  if (!std::isfinite(value)) {
    Unsupported(NonFiniteName(value));
    out_ += "null";
    return;
  }
  // Formatting in the value's own width matters: 0.1f gives 0.1, while widened to a double it
  // would give 0.10000000149011612.
  out_ += detail::FormatFloat32(value);
}

void Writer::Float64(double value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    Unsupported(NonFiniteName(value));
    out_ += "null";
    return;
  }
  out_ += detail::FormatFloat64(value);
}

// These two overloads instantiate Generic, whose definition is in this source and not in the
// header.
void Writer::Json(const nlohmann::json& value) { Generic(value); }
void Writer::Json(const nlohmann::ordered_json& value) { Generic(value); }

basekit::Result<std::string> Writer::Finish() {
  // An unclosed container is a mistake in the calling code, so it throws, and does so even when a
  // value error is waiting.
  if (!levels_.empty()) throw std::logic_error("jsontext::Writer: an object or array is still open");
  if (error_) return basekit::Fail(*error_);
  if (options_.final_newline) out_ += '\n';
  // Moves the buffer out instead of copying it, so Finish is the last call on a Writer.
  return std::move(out_);
}

}  // namespace jsontext
