#pragma once
// Decoding of records from parsed JSON (nlohmann::json), with the rules the stored files need:
//
//   - a key is looked up exactly first, then without regard to ASCII case; unknown keys are
//     ignored, and an absent key leaves the member as it is;
//   - `null` leaves a scalar or a record as it is, and empties a list, a map or an optional;
//   - a list takes the stored length, its first elements decoded over the ones already there (new
//     elements start from T{}); a map's entries are decoded from T{} over the map's entries;
//   - a wrong JSON type, a fraction or an out-of-range number is an error with one of the texts
//       "json: cannot unmarshal string into field volume of type int32"
//       "json: cannot unmarshal number 300 into field volume of type uint8"
//     naming the JSON kind (string, number, bool, array, object), the key, and the member's type
//     (string, bool, int8..int64, uint8..uint64, float32, float64, array, object); a value
//     decoded without a key says "into value of type ..." instead. The member keeps its value.
//   - decoding goes on past such an error and returns the first one.
//
// A record is read through a `Decode` function found next to its type; it is called with an
// object only (a non-object is the error above, null leaves the record as it is):
//
//   basekit::Result<void> Decode(const nlohmann::json& object, PlayerStruct& player) {
//     jsontext::ObjectReader in(object);
//     in.Read("radio-mode", player.RadioMode);
//     in.Read("volume", player.Volume);
//     return in.Finish();
//   }
//   PlayerStruct player = Defaults();
//   if (auto result = jsontext::Unmarshal(text, player); !result) ...

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"
#include "jsontext/traits.h"

namespace jsontext {

// The deepest nesting of objects and arrays that Parse takes. The deepest document of the system
// (a preset, the DSP scheme) nests under ten levels.
inline constexpr int kMaxDepth = 128;

// The text as one JSON value. A syntax error gives "json: " and the parser's text
// ("json: parse error at line 1, column 3: syntax error while parsing ..."), without the text the
// parser had read there: a file caught half-written may end inside a pass phrase. A document
// nested deeper than kMaxDepth fails with "json: document nested deeper than 128 levels".
basekit::Result<nlohmann::json> Parse(std::string_view text);

// The member of `object` under `key`: the exact key, else the first key equal to it without
// regard to ASCII case (in the object's key order), else nullptr (also when not an object).
const nlohmann::json* FindKey(const nlohmann::json& object, std::string_view key);

// Decodes `value` over `out`; `field` names the member in error texts.
template <class T>
basekit::Result<void> DecodeInto(const nlohmann::json& value, T& out, std::string_view field = {});

// Decodes the member `key` of `object` over `member`; nothing happens when the key is absent.
template <class T>
basekit::Result<void> Read(const nlohmann::json& object, std::string_view key, T& member) {
  const nlohmann::json* value = FindKey(object, key);
  if (value == nullptr) return {};
  return DecodeInto(*value, member, key);
}

// Reads the members of one record, going on past a bad member; Finish gives the first error.
class ObjectReader {
 public:
  explicit ObjectReader(const nlohmann::json& object) : object_(object) {}

  template <class T>
  ObjectReader& Read(std::string_view key, T& member) {
    if (auto result = jsontext::Read(object_, key, member); !result && !error_) error_ = std::move(result.error());
    return *this;
  }

  basekit::Result<void> Finish() const {
    if (error_) return basekit::Fail(*error_);
    return {};
  }

 private:
  const nlohmann::json& object_;
  std::optional<basekit::Error> error_;
};

namespace detail {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
Kind KindOf(const nlohmann::json& value);
basekit::Error TypeError(const nlohmann::json& value, std::string_view field, std::string_view type);

basekit::Result<void> DecodeString(const nlohmann::json& value, std::string& out, std::string_view field);
basekit::Result<void> DecodeBool(const nlohmann::json& value, bool& out, std::string_view field);
basekit::Result<void> DecodeSigned(const nlohmann::json& value, std::int64_t& out, std::int64_t min,
                                   std::int64_t max, std::string_view type, std::string_view field);
basekit::Result<void> DecodeUnsigned(const nlohmann::json& value, std::uint64_t& out, std::uint64_t max,
                                     std::string_view type, std::string_view field);
basekit::Result<void> DecodeFloat32(const nlohmann::json& value, float& out, std::string_view field);
basekit::Result<void> DecodeFloat64(const nlohmann::json& value, double& out, std::string_view field);
void Copy(const nlohmann::json& from, nlohmann::json& to);

std::size_t ArraySize(const nlohmann::json& array);
const nlohmann::json& ArrayElement(const nlohmann::json& array, std::size_t index);
std::vector<std::pair<std::string_view, const nlohmann::json*>> Members(const nlohmann::json& object);

basekit::Result<void> ParseThen(std::string_view text,
                                const std::function<basekit::Result<void>(const nlohmann::json&)>& decode);

template <class T>
inline constexpr const char* kIntegerName = std::is_signed_v<T>
    ? (sizeof(T) == 1 ? "int8" : sizeof(T) == 2 ? "int16" : sizeof(T) == 4 ? "int32" : "int64")
    : (sizeof(T) == 1 ? "uint8" : sizeof(T) == 2 ? "uint16" : sizeof(T) == 4 ? "uint32" : "uint64");
// Keeps the first error of several.
inline void Keep(basekit::Result<void>& first, basekit::Result<void> next) {
  if (first && !next) first = std::move(next);
}

}  // namespace detail

template <class T>
basekit::Result<void> DecodeInto(const nlohmann::json& value, T& out, std::string_view field) {
  using detail::Kind;
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    detail::Copy(value, out);
    return {};
  } else {
    const Kind kind = detail::KindOf(value);
    if (kind == Kind::kNull) {
      if constexpr (detail::IsOptional<T>::value) {
        out.reset();
      } else if constexpr (detail::IsVector<T>::value || detail::IsStringMap<T>::value) {
        out.clear();
      }
      return {};
    }
    if constexpr (std::is_same_v<T, std::string>) {
      return detail::DecodeString(value, out, field);
    } else if constexpr (std::is_same_v<T, bool>) {
      return detail::DecodeBool(value, out, field);
    } else if constexpr (std::is_same_v<T, float>) {
      return detail::DecodeFloat32(value, out, field);
    } else if constexpr (std::is_same_v<T, double>) {
      return detail::DecodeFloat64(value, out, field);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T> && !detail::kIsCharacter<T>) {
      std::int64_t number = 0;
      auto result = detail::DecodeSigned(value, number, std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max(), detail::kIntegerName<T>, field);
      if (result) out = static_cast<T>(number);
      return result;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !detail::kIsCharacter<T>) {
      std::uint64_t number = 0;
      auto result = detail::DecodeUnsigned(value, number, std::numeric_limits<T>::max(), detail::kIntegerName<T>, field);
      if (result) out = static_cast<T>(number);
      return result;
    } else if constexpr (detail::IsOptional<T>::value) {
      if (!out) out.emplace();
      return DecodeInto(value, *out, field);
    } else if constexpr (detail::IsVector<T>::value) {
      if (kind != Kind::kArray) return basekit::Fail(detail::TypeError(value, field, "array"));
      const std::size_t size = detail::ArraySize(value);
      out.resize(size);
      basekit::Result<void> result;
      for (std::size_t i = 0; i < size; ++i) {
        if constexpr (std::is_same_v<typename T::value_type, bool>) {
          // std::vector<bool> hands out proxies, not bools: decode through one.
          bool element = out[i];
          detail::Keep(result, DecodeInto(detail::ArrayElement(value, i), element, field));
          out[i] = element;
        } else {
          detail::Keep(result, DecodeInto(detail::ArrayElement(value, i), out[i], field));
        }
      }
      return result;
    } else if constexpr (detail::IsStringMap<T>::value) {
      if (kind != Kind::kObject) return basekit::Fail(detail::TypeError(value, field, "object"));
      basekit::Result<void> result;
      for (const auto& [key, member] : detail::Members(value)) {
        typename T::mapped_type element{};
        detail::Keep(result, DecodeInto(*member, element, field));
        out.insert_or_assign(std::string(key), std::move(element));
      }
      return result;
    } else if constexpr (requires { { Decode(value, out) } -> std::same_as<basekit::Result<void>>; }) {
      if (kind != Kind::kObject) return basekit::Fail(detail::TypeError(value, field, "object"));
      return Decode(value, out);
    } else {
      static_assert(detail::kUnsupported<T>, "no JSON decoding for this type: write a Decode(const nlohmann::json&, T&)");
    }
  }
}

// Parses `text` and decodes it over `out`. A parse error leaves `out` untouched.
template <class T>
basekit::Result<void> Unmarshal(std::string_view text, T& out) {
  return detail::ParseThen(text, [&out](const nlohmann::json& value) { return DecodeInto(value, out); });
}

}  // namespace jsontext
