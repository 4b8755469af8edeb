#pragma once
// Value: one D-Bus value in memory, whatever its type, with its complete signature. Signals and
// replies are decoded into Values on the connection's own thread, so that a queue can hand them to
// another task without sharing anything of the D-Bus library.
//
//   Value::String("eth0")                       s
//   Value::Variant(Value::Uint32(70))           v holding u
//   Value::Array("s", {Value::String("psk")})   as
//   Value::Dict("s", "v", {{key, variant}})     a{sv} (entries are "{sv}" values of two children)
//   Value::Struct({path, dict})                 (oa{sv})
//
// Containers (arrays, dictionary entries, structs, variants) hold their parts in Children(); every
// other type holds one scalar.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dbuskit {

class Value {
 public:
  using Scalar = std::variant<bool, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, double,
                              std::string, std::vector<Value>>;

  Value() : Value("s", std::string()) {}

  static Value Bool(bool v) { return Value("b", v); }
  static Value Byte(uint8_t v) { return Value("y", v); }
  static Value Int16(int16_t v) { return Value("n", v); }
  static Value Uint16(uint16_t v) { return Value("q", v); }
  static Value Int32(int32_t v) { return Value("i", v); }
  static Value Uint32(uint32_t v) { return Value("u", v); }
  static Value Int64(int64_t v) { return Value("x", v); }
  static Value Uint64(uint64_t v) { return Value("t", v); }
  static Value Double(double v) { return Value("d", v); }
  static Value String(std::string v) { return Value("s", std::move(v)); }
  static Value ObjectPath(std::string v) { return Value("o", std::move(v)); }
  static Value Signature(std::string v) { return Value("g", std::move(v)); }
  static Value Variant(Value inner);
  static Value Array(std::string element_signature, std::vector<Value> elements);
  static Value Bytes(std::string_view bytes);  // ay
  static Value Strings(const std::vector<std::string>& texts);  // as
  static Value Dict(std::string key_signature, std::string value_signature,
                    std::vector<std::pair<Value, Value>> entries);
  // a{sv} from text keys, each value wrapped in a variant.
  static Value PropertyDict(std::vector<std::pair<std::string, Value>> entries);
  static Value Struct(std::vector<Value> fields);

  // The complete signature of this value ("s", "a{sv}", "(oa{sv})").
  const std::string& Signature() const { return signature_; }
  // The type code: the signature's first character ('a' for arrays and dictionaries, '(' for structs,
  // '{' for a dictionary entry, 'v' for a variant).
  char Type() const { return signature_.empty() ? '\0' : signature_[0]; }
  bool IsDict() const { return signature_.size() > 1 && signature_[0] == 'a' && signature_[1] == '{'; }

  template <class T>
  const T* Get() const { return std::get_if<T>(&data_); }
  // The text of s, o and g values; nothing for the others.
  const std::string* Text() const { return IsTextType() ? std::get_if<std::string>(&data_) : nullptr; }
  bool IsTextType() const { return Type() == 's' || Type() == 'o' || Type() == 'g'; }
  // The parts of a container; empty for the others.
  const std::vector<Value>& Children() const;

  // A variant's content, through any number of nested variants; any other value itself.
  const Value& Unwrapped() const;
  // The value of `key` in a dictionary with text keys (a variant's content is not unwrapped).
  const Value* Find(std::string_view key) const;
  // The entries of a dictionary as (key, value) pairs; empty for other values.
  std::vector<std::pair<const Value*, const Value*>> Entries() const;

  // The type's name as users read it in error texts ("string", "uint32", "[]string", "map[string]variant").
  std::string TypeName() const;

  bool operator==(const Value&) const = default;

 private:
  Value(std::string signature, Scalar data) : signature_(std::move(signature)), data_(std::move(data)) {}

  std::string signature_;
  Scalar data_;
};

// A value's text form: numbers in decimal, bool "true"/"false", texts as they are at the top level and
// quoted inside containers, arrays "[a b]", dictionaries "map[k:v]", structs "{a b}", variants as their
// content.
std::string ToText(const Value& value);

// The boolean of a value's text form: true for "1", "t", "T", "TRUE", "true" and "True", false for
// anything else.
bool BoolFromText(std::string_view text);
inline bool BoolFromText(const Value& value) { return BoolFromText(ToText(value)); }

// For test failures: the signature and the text form.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.Signature() << " " << ToText(value); }

}  // namespace dbuskit
