/*
 * Turns JSON text into an nlohmann::json tree and takes single values out of such a tree into C++
 * types. Parse builds the tree under a depth limit, FindKey picks a member, and the Decode
 * functions convert one value each after testing how the library stores it. A refused value comes
 * back as a basekit::Error that names the JSON kind or number, the field and the wanted type. The
 * Decode functions assign their output only after the checks have passed, so a refusal leaves the
 * caller's variable as it was.
 */
#include "jsontext/reader.h"

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "basekit/format.h"
#include "number.h"

namespace jsontext {
namespace {

// Folds only A to Z, so "NAME" equals "name", while the bytes of non-ASCII letters must match
// exactly. Folding keeps the length, which is why different sizes settle the answer at once.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const char* KindName(const nlohmann::json& value) {
  switch (detail::KindOf(value)) {
    case detail::Kind::kNull: return "null";
    case detail::Kind::kBool: return "bool";
    case detail::Kind::kNumber: return "number";
    case detail::Kind::kString: return "string";
    case detail::Kind::kArray: return "array";
    case detail::Kind::kObject: return "object";
  }
  return "value";
}

// Field "Version" with type "int32" gives "field Version of type int32"; an empty field gives
// "value of type int32".
std::string Target(std::string_view field, std::string_view type) {
  if (field.empty()) return "value of type " + std::string(type);
  return "field " + std::string(field) + " of type " + std::string(type);
}

// A number that the member's type cannot hold, shown in the writer's number form.
basekit::Error NumberError(const nlohmann::json& value, std::string_view field, std::string_view type) {
  std::string number;
  // The unsigned test comes first because is_number_integer() is also true for unsigned values,
  // and 18446744073709551615 read as an int64 would show as -1.
  if (value.is_number_unsigned()) {
    number = std::to_string(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    number = std::to_string(value.get<std::int64_t>());
  } else if (std::isfinite(value.get<double>())) {
    number = detail::FormatFloat64(value.get<double>());
  }
  // The text is still empty for NaN or an infinity; adding the space only here keeps the message
  // from having two in a row.
  if (!number.empty()) number = " " + number;
  return basekit::Error("json: cannot unmarshal number" + number + " into " + Target(field, type));
}

// The parser's own tree builder, stopped at the first container that opens deeper than
// kMaxDepth: what is built afterwards (copies, comparisons, the writer) recurses once a level, and
// a document of a few hundred kilobytes of brackets would end the process.
class DepthBoundedBuilder {
 public:
  // The builder writes straight into root, so root must outlive this object.
  explicit DepthBoundedBuilder(nlohmann::json& root) : builder_(root) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(nlohmann::json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(nlohmann::json::number_float_t value, const std::string& text) {
    return builder_.number_float(value, text);
  }
  bool string(std::string& value) { return builder_.string(value); }
  bool binary(nlohmann::json::binary_t& value) { return builder_.binary(value); }
  // Open() runs first, so a container past the limit is refused before the builder creates it. The
  // false result makes sax_parse stop and return false.
  bool start_object(std::size_t size) { return Open() && builder_.start_object(size); }
  // A key repeated within one object leads to the same member again, so its last value wins.
  bool key(std::string& name) { return builder_.key(name); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return Open() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::json::exception& error) {
    return builder_.parse_error(position, last_token, error);  // throws the error
  }

 private:
  // Counts first, then compares: a container at depth kMaxDepth is accepted and one opened inside
  // it is refused. The end handlers count down again, so siblings do not add up.
  bool Open() { return ++depth_ <= kMaxDepth; }

  nlohmann::detail::json_sax_dom_parser<nlohmann::json> builder_;
  int depth_ = 0;
};

basekit::Error DepthError() {
  return basekit::Error(basekit::Format("json: document nested deeper than %d levels", kMaxDepth));
}

basekit::Error ParserError(const nlohmann::json::exception& error) {
  // what() is "[json.exception.parse_error.101] parse error at ...": keep the part after the tag.
  std::string_view what = error.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != what.npos) {
    what.remove_prefix(end + 2);
  }
  // The parser quotes what it last read ("...: missing closing quote; last read: '"phrase'", at
  // times followed by "; expected ..."). The text may be part of a pass phrase and these errors
  // are logged, so the quote goes.
  std::string message(what);
  constexpr std::string_view kLastRead = "; last read: '";
  if (const std::size_t start = message.find(kLastRead); start != std::string::npos) {
    constexpr std::string_view kExpected = "'; expected ";
    // Searches from the end because the quoted text may itself contain these characters.
    const std::size_t expected = message.rfind(kExpected);
    // "x; last read: 'abc'; expected ']'" becomes "x; expected ']'": the + 1 takes the closing
    // quote along and leaves the semicolon. Without an "expected" part, everything from the marker
    // to the end goes.
    message.erase(start, expected != std::string::npos && expected > start ? expected + 1 - start : std::string::npos);
  }
  return basekit::Error("json: " + message);
}

}  // namespace

basekit::Result<nlohmann::json> Parse(std::string_view text) {
  nlohmann::json value;
  DepthBoundedBuilder builder(value);
  try {
    // Syntax errors arrive as exceptions, thrown from the builder's parse_error, so a plain false
    // comes from the depth limit.
    if (!nlohmann::json::sax_parse(text, &builder)) return basekit::Fail(DepthError());
  } catch (const nlohmann::json::exception& error) {
    return basekit::Fail(ParserError(error));
  }
  return value;
}

// The result points into object and is valid only while that member exists. nullptr means that the
// key is absent or the value is not an object; a member holding JSON null still gives a pointer.
const nlohmann::json* FindKey(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto exact = object.find(key); exact != object.end()) return &*exact;
  // Reached only without an exact match. Members come in ascending byte order, so with "NAME" and
  // "Name" present a search for "name" finds "NAME".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFoldAscii(it.key(), key)) return &*it;
  }
  return nullptr;
}

namespace detail {

// Integers and floats share kNumber. Binary and discarded values match none of the tests and count
// as kNull.
Kind KindOf(const nlohmann::json& value) {
  if (value.is_boolean()) return Kind::kBool;
  if (value.is_number()) return Kind::kNumber;
  if (value.is_string()) return Kind::kString;
  if (value.is_array()) return Kind::kArray;
  if (value.is_object()) return Kind::kObject;
  return Kind::kNull;
}

basekit::Error TypeError(const nlohmann::json& value, std::string_view field, std::string_view type) {
  return basekit::Error(std::string("json: cannot unmarshal ") + KindName(value) + " into " + Target(field, type));
}

basekit::Result<void> DecodeString(const nlohmann::json& value, std::string& out, std::string_view field) {
  if (!value.is_string()) return basekit::Fail(TypeError(value, field, "string"));
  out = value.get_ref<const std::string&>();
  return {};
}

basekit::Result<void> DecodeBool(const nlohmann::json& value, bool& out, std::string_view field) {
  if (!value.is_boolean()) return basekit::Fail(TypeError(value, field, "bool"));
  out = value.get<bool>();
  return {};
}

// An integer member takes only an integer literal: 1.0, 1e2 and 1.5 are refused like 300 for a uint8.
basekit::Result<void> DecodeSigned(const nlohmann::json& value, std::int64_t& out, std::int64_t min,
                                   std::int64_t max, std::string_view type, std::string_view field) {
  if (!value.is_number()) return basekit::Fail(TypeError(value, field, type));
  // The parser stores a literal without a minus sign as unsigned, so ordinary positive numbers
  // come through here. min is not tested, since callers pass a range that includes zero; max must
  // not be negative, or the cast would turn it into a huge bound. For an int8, 200 > 127 is
  // refused.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(max)) return basekit::Fail(NumberError(value, field, type));
    out = static_cast<std::int64_t>(number);
    return {};
  }
  // Negative literals land here: for an int8, -129 is below the minimum of -128 and is refused.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max) return basekit::Fail(NumberError(value, field, type));
    out = number;
    return {};
  }
  return basekit::Fail(NumberError(value, field, type));
}

basekit::Result<void> DecodeUnsigned(const nlohmann::json& value, std::uint64_t& out, std::uint64_t max,
                                     std::string_view type, std::string_view field) {
  if (!value.is_number()) return basekit::Fail(TypeError(value, field, type));
  // Integer literals too large for 64 bits are stored as floats, so 18446744073709551616 fails
  // this test and is refused below even when max is the largest uint64.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return basekit::Fail(NumberError(value, field, type));
    out = number;
    return {};
  }
  return basekit::Fail(NumberError(value, field, type));  // negative or not an integer
}

basekit::Result<void> DecodeFloat32(const nlohmann::json& value, float& out, std::string_view field) {
  if (!value.is_number()) return basekit::Fail(TypeError(value, field, "float32"));
  const double number = value.get<double>();
  // Beyond FLT_MAX plus half a unit the value rounds to infinity: out of range for a float32.
  // Between the two it rounds to FLT_MAX, which the cast alone may not be trusted to do.
  constexpr double kOverflow = 0x1.ffffffp127;
  const double magnitude = std::fabs(number);
  // 3.5e38 is refused here. The exact halfway point is refused too, because rounding to even would
  // take it to infinity.
  if (!std::isfinite(number) || magnitude >= kOverflow) return basekit::Fail(NumberError(value, field, "float32"));
  // 3.4028235e38 lies just above FLT_MAX but below the halfway point, so it is stored as FLT_MAX
  // with its sign kept.
  out = magnitude <= FLT_MAX ? static_cast<float>(number) : number < 0 ? -FLT_MAX : FLT_MAX;
  return {};
}

basekit::Result<void> DecodeFloat64(const nlohmann::json& value, double& out, std::string_view field) {
  if (!value.is_number()) return basekit::Fail(TypeError(value, field, "float64"));
  const double number = value.get<double>();
  // JSON text has no form for NaN or infinity, but a tree built in code can hold them.
  if (!std::isfinite(number)) return basekit::Fail(NumberError(value, field, "float64"));
  out = number;
  return {};
}

void Copy(const nlohmann::json& from, nlohmann::json& to) { to = from; }

// size() is 0 for null and 1 for a scalar, so the result is an element count only once the value
// is known to be an array.
std::size_t ArraySize(const nlohmann::json& array) { return array.size(); }

// The const operator[] does no bounds check: index must be below ArraySize(array).
const nlohmann::json& ArrayElement(const nlohmann::json& array, std::size_t index) { return array[index]; }

// Keys and values are views into object, not copies, so the list must not outlive it or be used
// after its members change. The order is ascending by key.
std::vector<std::pair<std::string_view, const nlohmann::json*>> Members(const nlohmann::json& object) {
  std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
  members.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), &*it);
  return members;
}

basekit::Result<void> ParseThen(std::string_view text,
                                const std::function<basekit::Result<void>(const nlohmann::json&)>& decode) {
  // The tree lives only until this function returns, so decode must copy what it wants to keep. It
  // is not called when parsing fails.
  auto value = Parse(text);
  if (!value) return basekit::Fail(value.error());
  return decode(*value);
}

}  // namespace detail
}  // namespace jsontext
