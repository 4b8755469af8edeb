#pragma once
// Format renders the system's own texts ("Cannot read file %s : %+v") with the verbs they were
// written with, so that every program shows a value the same way:
//
//   %v %+v  the value's default form; %+v adds field names to records. An error gives its text, a
//           number its shortest form (1.5, 1e+06), a bool true or false, a record {1 x} or
//           {Id:1 Name:x}, a list [a b c], a map map[k:v].
//   %s text (other values as with %v)   %q "quoted text" with backslash escapes (%+q: ASCII only)
//   %d decimal   %x %X %o %b hexadecimal, octal, binary (%#X adds 0X)   %c a character
//   %f %F %e %E six decimals unless a precision is given (%.2f)   %g %G shortest form
//   %t true or false   %% a percent sign
// Flags, width and precision work as in the C library: %03d, %-8s, %+d, %.3s, % x.
// A verb applies to each element of a list and each field of a record, so %q of a list of texts
// gives ["a" "b"]. Integers are accepted by the float verbs, so %f of 3 gives 3.000000.
//
// A mismatch never throws: a verb that does not suit the value gives %!d(string=abc), a verb with no
// value left gives %!d(MISSING), values left over are appended as %!(EXTRA int32=1, string=x), and a
// '%' that ends the format gives %!(NOVERB).
//
// Customisation, found by argument-dependent lookup beside the type:
//   basekit::Fields FormatFields(const T&)   renders T as a record:
//       inline basekit::Fields FormatFields(const Point& p) { return {{"X", p.X}, {"Y", p.Y}}; }
//   std::string FormatText(const T&)          renders T as a text (as an error or a named enum would).
// Enums without FormatText render as their number. Any other type is a compile-time error.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "basekit/error.h"

namespace basekit {

// One parsed verb: "%-08.3f" is verb 'f' with minus, zero, width 8 and precision 3.
struct FormatSpec {
  char verb = 'v';
  bool plus = false;   // %+d: always a sign; %+q: ASCII only
  bool minus = false;  // pad on the right
  bool sharp = false;  // %#x: 0x prefix
  bool space = false;  // % d: a blank for the sign; % x: blanks between bytes
  bool zero = false;   // pad numbers with leading zeros
  bool plus_v = false;   // %+v: field names
  bool sharp_v = false;  // %#v: quoted texts, hexadecimal bytes
  int width = -1;
  int precision = -1;
};

template <class T>
void RenderValue(std::string& out, const FormatSpec& spec, const T& value);

// A reference to one value of any renderable type; it does not own the value.
class FormatArg {
 public:
  FormatArg() = default;
  template <class T>
  explicit FormatArg(const T& value) : value_(&value), render_(&Thunk<T>), type_(TypeName<T>()) {}

  void Render(std::string& out, const FormatSpec& spec) const {
    if (render_ != nullptr) render_(out, spec, value_);
  }
  const char* Type() const { return type_; }

  template <class T>
  static constexpr const char* TypeName();

 private:
  template <class T>
  static void Thunk(std::string& out, const FormatSpec& spec, const void* value) {
    RenderValue(out, spec, *static_cast<const T*>(value));
  }

  const void* value_ = nullptr;
  void (*render_)(std::string&, const FormatSpec&, const void*) = nullptr;
  const char* type_ = "nil";
};

// One named member of a record. A temporary value is kept alive by the Field, so
// {"Count", items.size()} is as safe as {"Name", name}. The name must outlive the Field (a literal).
class Field {
 public:
  template <class T>
  Field(std::string_view name, T&& value) : name_(name) {
    if constexpr (std::is_lvalue_reference_v<T>) {
      arg_ = FormatArg(value);
    } else {
      auto kept = std::make_shared<const std::remove_cvref_t<T>>(std::forward<T>(value));
      arg_ = FormatArg(*kept);
      kept_ = std::move(kept);
    }
  }
  std::string_view Name() const { return name_; }
  const FormatArg& Value() const { return arg_; }

 private:
  std::string_view name_;
  FormatArg arg_;
  std::shared_ptr<const void> kept_;
};

using Fields = std::vector<Field>;

// A double-quoted text with Go-style backslash escapes: "a\tb \"c\" \x00 é".
std::string Quote(std::string_view text, bool ascii_only = false);

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatArgs(format, list);
}

// The renderers of the basic kinds; format.cpp holds them.
namespace format_internal {
void Integer(std::string& out, const FormatSpec& spec, bool negative, unsigned long long magnitude,
             const char* type);
void Float(std::string& out, const FormatSpec& spec, double value, bool single);
void Bool(std::string& out, const FormatSpec& spec, bool value);
void Char(std::string& out, const FormatSpec& spec, char value);
void Text(std::string& out, const FormatSpec& spec, std::string_view value, const char* type);
void Bytes(std::string& out, const FormatSpec& spec, std::span<const unsigned char> value);
void Record(std::string& out, const FormatSpec& spec, const Fields& fields);

template <class T>
concept HasFormatText = requires(const T& v) {
  { FormatText(v) } -> std::convertible_to<std::string>;
};
template <class T>
concept HasFormatFields = requires(const T& v) {
  { FormatFields(v) } -> std::convertible_to<Fields>;
};
template <class T>
concept ByteRange = std::ranges::contiguous_range<const T> &&
                    (std::same_as<std::ranges::range_value_t<const T>, unsigned char> ||
                     std::same_as<std::ranges::range_value_t<const T>, std::byte>);
template <class T>
concept MapRange = std::ranges::input_range<const T> && requires {
  typename T::key_type;
  typename T::mapped_type;
};
template <class T>
concept CharPointer = std::same_as<T, const char*> || std::same_as<T, char*>;
template <class>
inline constexpr bool kUnsupported = false;

template <class T>
constexpr const char* SizedName(bool is_signed) {
  constexpr std::size_t bits = sizeof(T) * 8;
  if (bits == 8) return is_signed ? "int8" : "uint8";
  if (bits == 16) return is_signed ? "int16" : "uint16";
  if (bits == 32) return is_signed ? "int32" : "uint32";
  return is_signed ? "int64" : "uint64";
}
}  // namespace format_internal

template <class T>
constexpr const char* FormatArg::TypeName() {
  using namespace format_internal;
  if constexpr (HasFormatText<T>) return "string";
  else if constexpr (std::same_as<T, Error> || std::same_as<T, std::error_code>) return "error";
  else if constexpr (std::same_as<T, bool>) return "bool";
  else if constexpr (std::same_as<T, char>) return "char";
  else if constexpr (std::is_enum_v<T>) return TypeName<std::underlying_type_t<T>>();
  else if constexpr (std::is_integral_v<T>) return SizedName<T>(std::is_signed_v<T>);
  else if constexpr (std::same_as<T, float>) return "float32";
  else if constexpr (std::is_floating_point_v<T>) return "float64";
  else if constexpr (std::is_convertible_v<const T&, std::string_view>) return "string";
  else if constexpr (std::same_as<T, std::filesystem::path>) return "string";
  else if constexpr (HasFormatFields<T>) return "record";
  else if constexpr (ByteRange<T>) return "[]uint8";
  else if constexpr (MapRange<T>) return "map";
  else return "list";
}

template <class T>
void RenderValue(std::string& out, const FormatSpec& spec, const T& value) {
  using namespace format_internal;
  if constexpr (HasFormatText<T>) {
    Text(out, spec, FormatText(value), "string");
  } else if constexpr (std::same_as<T, Error>) {
    Text(out, spec, value.Text(), "error");
  } else if constexpr (std::same_as<T, std::error_code>) {
    Text(out, spec, value.message(), "error");
  } else if constexpr (std::same_as<T, bool>) {
    Bool(out, spec, value);
  } else if constexpr (std::same_as<T, char>) {
    Char(out, spec, value);
  } else if constexpr (std::is_enum_v<T>) {
    RenderValue(out, spec, std::to_underlying(value));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    const auto wide = static_cast<long long>(value);
    const auto magnitude = wide < 0 ? 0ULL - static_cast<unsigned long long>(wide) : static_cast<unsigned long long>(wide);
    Integer(out, spec, wide < 0, magnitude, FormatArg::TypeName<T>());
  } else if constexpr (std::is_integral_v<T>) {
    Integer(out, spec, false, static_cast<unsigned long long>(value), FormatArg::TypeName<T>());
  } else if constexpr (std::is_floating_point_v<T>) {
    Float(out, spec, static_cast<double>(value), std::same_as<T, float>);
  } else if constexpr (CharPointer<T>) {
    if (value == nullptr) Text(out, spec, "<nil>", "string");
    else Text(out, spec, std::string_view(value), "string");
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    Text(out, spec, std::string_view(value), "string");
  } else if constexpr (std::same_as<T, std::filesystem::path>) {
    Text(out, spec, value.native(), "string");
  } else if constexpr (HasFormatFields<T>) {
    Record(out, spec, FormatFields(value));
  } else if constexpr (ByteRange<T>) {
    const auto* data = reinterpret_cast<const unsigned char*>(std::ranges::data(value));
    Bytes(out, spec, std::span<const unsigned char>(data, std::ranges::size(value)));
  } else if constexpr (MapRange<T>) {
    // Keys in ascending order whatever the container, so that a text never depends on hashing.
    std::vector<const std::ranges::range_value_t<const T>*> entries;
    for (const auto& entry : value) entries.push_back(&entry);
    std::ranges::sort(entries, [](auto* a, auto* b) { return a->first < b->first; });
    out += "map[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out += ' ';
      RenderValue(out, spec, entries[i]->first);
      out += ':';
      RenderValue(out, spec, entries[i]->second);
    }
    out += ']';
  } else if constexpr (std::ranges::input_range<const T>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ' ';
      first = false;
      RenderValue(out, spec, element);
    }
    out += ']';
  } else {
    static_assert(kUnsupported<T>, "basekit::Format cannot render this type: give it FormatFields or FormatText");
  }
}

}  // namespace basekit
