#pragma once
// The record encoding, byte-exact: the JSON text that peers and stored files depend on.
//
//   - keys in the order the caller writes them (a record's declaration order);
//   - strings escaped with \" \\ \n \r \t, other control characters and < > & as \u00XX,
//     U+2028 and U+2029 as \u2028 and \u2029, invalid UTF-8 replaced by \ufffd;
//   - float32 and float64 each in the fewest digits that read back in their own width, plain for
//     1e-6 <= |x| < 1e21 and in exponent form outside (1e-7, 1.5e+21); NaN and infinities are an
//     error ("json: unsupported value: NaN", "+Inf", "-Inf");
//   - compact, or indented by one, two or four spaces per level, laid out as `{`, a line per
//     `"key": value`, the closing bracket on its own line; `{}` and `[]` when empty;
//   - std::map keys and, by choice, the keys of generic values in ascending byte order.
//
// A record is written through an `Encode` function found next to its type:
//
//   void Encode(jsontext::Writer& out, const DevicePresetHeader& header) {
//     out.BeginObject();
//     out.Field("Version", header.Version);                      // int32
//     out.Field("Name", header.Name);
//     if (!header.Type.empty()) out.Field("Type", header.Type);  // written only when not empty
//     out.EndObject();
//   }
//   auto text = jsontext::Marshal(header, {.indent = jsontext::Indent::kFourSpaces});

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"
#include "jsontext/traits.h"

namespace jsontext {

enum class Indent { kCompact, kOneSpace, kTwoSpaces, kFourSpaces };

// Object keys of generic values (nlohmann::json, ordered_json): ascending byte order, or the
// order they hold (ordered_json keeps insertion order; nlohmann::json is sorted either way).
enum class Keys { kSorted, kInsertion };

// Numbers of generic values: integers stay integers, or every number passes through a float64
// (12345678901234567890 is then written 12345678901234567000).
enum class Numbers { kAsParsed, kFloat64 };

// How an empty list or map is written where the caller chooses: `[]`/`{}`, or `null`.
enum class Empty { kBrackets, kNull };

struct Options {
  Indent indent = Indent::kCompact;
  Keys keys = Keys::kSorted;
  Numbers numbers = Numbers::kAsParsed;
  bool final_newline = false;
};

class Writer {
 public:
  explicit Writer(Options options = {});

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void Null();
  void Bool(bool value);
  void String(std::string_view value);
  void Int(std::int64_t value);
  void Uint(std::uint64_t value);
  void Float32(float value);
  void Float64(double value);
  void Json(const nlohmann::json& value);
  void Json(const nlohmann::ordered_json& value);

  // Any supported value: bool, integers of every width, float (float32), double (float64),
  // strings, std::optional (null when empty), std::vector, std::map with string keys, generic
  // JSON values, and records with an `Encode(Writer&, const T&)`.
  template <class T>
  void Put(const T& value);
  template <class T>
  void Put(const std::vector<T>& list, Empty empty);
  template <class V, class C>
  void Put(const std::map<std::string, V, C>& map, Empty empty);

  template <class T>
  void Field(std::string_view key, const T& value) {
    Key(key);
    Put(value);
  }
  template <class T>
  void Field(std::string_view key, const T& value, Empty empty) {
    Key(key);
    Put(value, empty);
  }

  // The text, or the first error met (a value that JSON cannot carry).
  basekit::Result<std::string> Finish();

 private:
  struct Level {
    bool object;
    bool has_members = false;
    bool after_key = false;
  };
  void BeforeValue();
  void Open(bool object, char bracket);
  void Close(bool object, char bracket);
  void Break(std::size_t depth);
  void Unsupported(std::string_view what);
  template <class BasicJson>
  void Generic(const BasicJson& value);

  Options options_;
  std::string out_;
  std::vector<Level> levels_;
  std::optional<basekit::Error> error_;
};

template <class T>
void Writer::Put(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    Bool(value);
  } else if constexpr (std::is_same_v<T, float>) {
    Float32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    Float64(value);
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(!detail::kIsCharacter<T>, "a character type has no JSON form; use a string or an int");
    if constexpr (std::is_signed_v<T>) {
      Int(value);
    } else {
      Uint(value);
    }
  } else if constexpr (detail::kIsGenericJson<T>) {
    Json(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    String(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) {
      Put(*value);
    } else {
      Null();
    }
  } else if constexpr (detail::IsVector<T>::value || detail::IsStringMap<T>::value) {
    Put(value, Empty::kBrackets);
  } else if constexpr (requires(Writer& writer) { Encode(writer, value); }) {
    Encode(*this, value);
  } else {
    static_assert(detail::kUnsupported<T>, "no JSON form for this type: write an Encode(Writer&, const T&)");
  }
}

template <class T>
void Writer::Put(const std::vector<T>& list, Empty empty) {
  if (list.empty() && empty == Empty::kNull) return Null();
  BeginArray();
  for (const T& element : list) Put(element);
  EndArray();
}

template <class V, class C>
void Writer::Put(const std::map<std::string, V, C>& map, Empty empty) {
  static_assert(detail::IsStringMap<std::map<std::string, V, C>>::value, "map keys must be in byte order");
  if (map.empty() && empty == Empty::kNull) return Null();
  BeginObject();
  for (const auto& [key, value] : map) Field(key, value);
  EndObject();
}

// The whole text of one value.
template <class T>
basekit::Result<std::string> Marshal(const T& value, Options options = {}) {
  Writer writer(options);
  writer.Put(value);
  return writer.Finish();
}

}  // namespace jsontext
