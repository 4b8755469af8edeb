/*
 * Builds, searches and prints D-Bus values that carry their own type signature. The factories
 * compose the signature from the parts they are given, and containers, variants included, keep
 * their parts as a list of child Values. The lookups walk that list and hand out references and
 * pointers into the Value itself, so these must not outlive it. Text comes from the data, while
 * type names come from the signature alone.
 */
#include "dbuskit/value.h"

#include <fmt/format.h>

#include <array>

namespace dbuskit {
namespace {

// A static list, so that Children() can return a reference even for a value that has none.
const std::vector<Value>& NoChildren() {
  static const std::vector<Value> none;
  return none;
}

// Escapes only the quote and the backslash; other characters, line breaks included, pass through
// as they are.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string TextOf(const Value& value, bool nested);

std::string Joined(const std::vector<Value>& parts, bool nested_parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ' ';
    out += TextOf(part, nested_parts);
  }
  return out;
}

// `nested` decides whether texts are quoted: a lone string prints as eth0, but inside a list,
// struct or map as "eth0". A variant adds nothing of its own and passes the flag on, so a string
// wrapped at the top level also stays bare.
std::string TextOf(const Value& value, bool nested) {
  switch (value.Type()) {
    case 'b': return *value.Get<bool>() ? "true" : "false";
    // The byte is promoted to int, so 70 prints as "70" and not as a character.
    case 'y': return std::to_string(*value.Get<uint8_t>());
    case 'n': return std::to_string(*value.Get<int16_t>());
    case 'q': return std::to_string(*value.Get<uint16_t>());
    case 'i': return std::to_string(*value.Get<int32_t>());
    case 'u': return std::to_string(*value.Get<uint32_t>());
    case 'x': return std::to_string(*value.Get<int64_t>());
    case 't': return std::to_string(*value.Get<uint64_t>());
    // Gives the shortest text that reads back as the same number, 2.5 and not 2.500000.
    case 'd': return fmt::format("{}", *value.Get<double>());
    case 's':
    case 'o':
    case 'g': return nested ? Quoted(*value.Text()) : *value.Text();
    case 'v': return value.Children().empty() ? "" : TextOf(value.Children()[0], nested);
    case '(': return "{" + Joined(value.Children(), true) + "}";
    case 'a':
      if (value.IsDict()) {
        std::string out;
        for (const auto& [key, item] : value.Entries()) {
          if (!out.empty()) out += ' ';
          out += TextOf(*key, true) + ":" + TextOf(*item, true);
        }
        return "map[" + out + "]";
      }
      return "[" + Joined(value.Children(), true) + "]";
    default: return "";
  }
}

// Names the one complete type that starts at `at` and moves `at` past it, which lets the recursive
// calls continue where the last one stopped. For "a{sv}" it steps over 'a' and '{', reads "string"
// and "variant", skips '}' and returns "map[string]variant".
std::string NameOfSignature(std::string_view signature, size_t& at) {
  if (at >= signature.size()) return "";
  const char code = signature[at++];
  switch (code) {
    case 'b': return "bool";
    case 'y': return "uint8";
    case 'n': return "int16";
    case 'q': return "uint16";
    case 'i': return "int32";
    case 'u': return "uint32";
    case 'x': return "int64";
    case 't': return "uint64";
    case 'd': return "float64";
    case 's': return "string";
    case 'o': return "objectpath";
    case 'g': return "signature";
    case 'v': return "variant";
    case 'h': return "unixfd";
    case 'a':
      if (at < signature.size() && signature[at] == '{') {
        ++at;
        std::string key = NameOfSignature(signature, at);
        std::string item = NameOfSignature(signature, at);
        ++at;  // '}'
        return "map[" + key + "]" + item;
      }
      return "[]" + NameOfSignature(signature, at);
    // Fields are parsed only to be skipped. A search for the next ')' would stop too early in
    // "(a(ii)s)", whereas the recursive call consumes the inner "(ii)" whole.
    case '(': {
      while (at < signature.size() && signature[at] != ')') NameOfSignature(signature, at);
      ++at;
      return "struct";
    }
    // An unknown code stands for itself. It has already been stepped over, so the struct loop
    // above always moves forward.
    default: return std::string(1, code);
  }
}

}  // namespace

Value Value::Variant(Value inner) { return Value("v", std::vector<Value>{std::move(inner)}); }

// The element type is passed in because an empty list could not supply it: "(oa{sv})" with no
// elements still gives "a(oa{sv})". The elements are not compared with it.
Value Value::Array(std::string element_signature, std::vector<Value> elements) {
  return Value("a" + element_signature, std::move(elements));
}

Value Value::Bytes(std::string_view bytes) {
  std::vector<Value> elements;
  elements.reserve(bytes.size());
  // Where char is signed, the cast keeps a byte such as 0xFF at 255.
  for (char c : bytes) elements.push_back(Byte(static_cast<uint8_t>(c)));
  return Array("y", std::move(elements));
}

Value Value::Strings(const std::vector<std::string>& texts) {
  std::vector<Value> elements;
  for (const auto& text : texts) elements.push_back(String(text));
  return Array("s", std::move(elements));
}

// Each entry is a Value with two children and a braced signature, so "s" and "v" give entries of
// "{sv}" in an array of "a{sv}". Order and duplicate keys are kept as given.
Value Value::Dict(std::string key_signature, std::string value_signature,
                  std::vector<std::pair<Value, Value>> entries) {
  const std::string entry_signature = "{" + key_signature + value_signature + "}";
  std::vector<Value> elements;
  elements.reserve(entries.size());
  for (auto& [key, value] : entries) {
    elements.push_back(Value(entry_signature, std::vector<Value>{std::move(key), std::move(value)}));
  }
  return Array(entry_signature, std::move(elements));
}

// Wraps every value in a variant, so callers pass plain values; one that is already a variant ends
// up wrapped twice.
Value Value::PropertyDict(std::vector<std::pair<std::string, Value>> entries) {
  std::vector<std::pair<Value, Value>> wrapped;
  wrapped.reserve(entries.size());
  for (auto& [key, value] : entries) wrapped.emplace_back(String(key), Variant(std::move(value)));
  return Dict("s", "v", std::move(wrapped));
}

// The signature is collected from the fields before they are moved into the new Value. An object
// path and a property dictionary give "(oa{sv})".
Value Value::Struct(std::vector<Value> fields) {
  std::string signature = "(";
  for (const auto& field : fields) signature += field.Signature();
  return Value(signature + ")", std::move(fields));
}

const std::vector<Value>& Value::Children() const {
  const auto* children = std::get_if<std::vector<Value>>(&data_);
  return children ? *children : NoChildren();
}

// Goes through any number of variant layers and returns the value itself when there are none.
const Value& Value::Unwrapped() const {
  const Value* value = this;
  while (value->Type() == 'v' && !value->Children().empty()) value = &value->Children()[0];
  return *value;
}

// Scans in order, so the first of several equal keys wins, and keys that are not text are passed
// over. The result is the stored value, still in its variant for a property dictionary. Anything
// but a dictionary gives nullptr.
const Value* Value::Find(std::string_view key) const {
  for (const auto& [k, v] : Entries()) {
    if (const auto* text = k->Text(); text && *text == key) return v;
  }
  return nullptr;
}

// The list is new on each call, but its pointers lead into this Value's children.
std::vector<std::pair<const Value*, const Value*>> Value::Entries() const {
  std::vector<std::pair<const Value*, const Value*>> entries;
  if (!IsDict()) return entries;
  for (const auto& entry : Children()) {
    if (entry.Children().size() == 2) entries.emplace_back(&entry.Children()[0], &entry.Children()[1]);
  }
  return entries;
}

std::string Value::TypeName() const {
  size_t at = 0;
  return NameOfSignature(signature_, at);
}

std::string ToText(const Value& value) { return TextOf(value, false); }

// An exact match without trimming or case folding: "tRUE", " true" and the empty text are all
// false.
bool BoolFromText(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  for (auto t : kTrue) {
    if (text == t) return true;
  }
  return false;
}

}  // namespace dbuskit
