/*
 * Both reads parse their text afresh and keep no state. Member turns a wrong type or an absent key
 * into null, so the shape checks built on it work on a value of any type and stop at the first
 * mismatch.
 */
#include "src/json_reading.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"

namespace labelsmith {
namespace {

// The member under `key`, matched exactly; null when absent or when `value` is not an object.
const nlohmann::json* Member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

bool IsArrayMember(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* member = Member(value, key);
  return member != nullptr && member->is_array();
}

bool IsLabelShaped(const nlohmann::json& label) {
  // The key "writable" may even hold null: Member still returns a pointer to it.
  return Member(label, "writable") != nullptr && IsArrayMember(label, "labels") && IsArrayMember(label, "linked");
}

bool IsMatrixShaped(const nlohmann::json& matrix) {
  for (std::string_view direction : {"in", "out"}) {
    if (!IsArrayMember(matrix, direction)) return false;
    // The const operator[] must not be given an absent key; the check just above guarantees that
    // it is there.
    for (const nlohmann::json& label : matrix[std::string(direction)]) {
      if (!IsLabelShaped(label)) return false;
    }
  }
  return true;
}

}  // namespace

bool ValidateLabelsSchema(std::string_view text) {
  auto parsed = jsontext::Parse(text);
  if (!parsed) return false;
  const nlohmann::json& value = *parsed;
  if (value.is_object() || value.is_array()) {
    // {} and [] parse well but hold no matrix, so they are refused.
    if (value.empty()) return false;
    // Iterating an object yields its values, so matrix names are not checked.
    for (const nlohmann::json& member : value) {
      if (!IsMatrixShaped(member)) return false;
    }
    return true;
  }
  return IsMatrixShaped(value);  // a lone scalar is one member, and never has the keys
}

std::optional<std::string> TopLevelKeyText(std::string_view text, std::string_view key) {
  auto parsed = jsontext::Parse(text);
  if (!parsed) return std::nullopt;
  const nlohmann::json* member = Member(*parsed, key);
  if (member == nullptr) return std::nullopt;
  if (member->is_string()) return member->get<std::string>();
  if (member->is_null()) return std::string();
  // For example, 5 gives "5" and true gives "true".
  return member->dump();
}

}  // namespace labelsmith
