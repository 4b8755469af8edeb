#include "src/change.h"

#include <nlohmann/json.hpp>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "jsontext/writer.h"
#include "src/secret.h"

namespace confhub {

std::string ValueText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return basekit::Format("%v", value.get<double>());
  if (value.is_array()) {
    std::string text = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) text += ' ';
      text += ValueText(value[i]);
    }
    return text + "]";
  }
  if (value.is_object()) {
    std::string text = "map[";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) text += ' ';
      first = false;
      text += it.key() + ":" + ValueText(*it);
    }
    return text + "]";
  }
  return "<nil>";
}

Change MakeChange(std::string_view section, const Operation& operation, basekit::Logger& log) {
  const nlohmann::json& old_value = *operation.old_value;
  const nlohmann::json& new_value = *operation.new_value;
  Change change;
  change.path = std::string(section);
  for (const char c : operation.path) change.path += c == '/' ? '.' : c;

  const bool secret = IsSecretPath(section, operation.path);
  // A list or an object may hold secrets of its own (a section whose root changed its kind, an
  // element that is an account): they are emptied in whatever is logged or broadcast.
  const nlohmann::json shown = WithoutSecrets(new_value);
  log.Info("Changed %s, new value : %+v", change.path, secret ? std::string() : ValueText(shown));

  // An array or an object types the change by its own kind; a boolean, number or string by the new
  // value's kind, which is the same unless the value changed its kind.
  const nlohmann::json& typed_by = old_value.is_array() || old_value.is_object() ? old_value : new_value;
  if (typed_by.is_boolean()) {
    change.value_type = "bool";
    change.value = new_value.get<bool>() ? "true" : "false";
  } else if (typed_by.is_number()) {
    change.value_type = "float";
    change.value = basekit::Format("%f", new_value.get<double>());
  } else if (typed_by.is_string()) {
    change.value_type = "string";
    change.value = new_value.get<std::string>();
  } else if (typed_by.is_array()) {
    change.value_type = "array";
    // Compact, keys sorted, every number a float64: the form the other programs parse.
    auto text = jsontext::Marshal(shown, {.numbers = jsontext::Numbers::kFloat64});
    if (text) {
      change.value = std::move(*text);
    } else {
      log.Error("Cannot marshal filtermap on group %s : %+v", change.path, text.error());
    }
  }
  // An object gives neither a type nor a value.
  if (secret) change.value.clear();
  return change;
}

std::vector<Change> SectionChanges(std::string_view section, const nlohmann::json& before, const nlohmann::json& after,
                                   basekit::Logger& log) {
  std::vector<Change> changes;
  for (const Operation& operation : Compare(before, after)) {
    if (operation.old_value && operation.new_value) {
      changes.push_back(MakeChange(section, operation, log));
    } else {
      log.Warning("Cannot get differences (nil) from section %s, skipping : %+v", section,
                  PatchText(operation, IsSecretPath(section, operation.path)));
    }
  }
  return changes;
}

}  // namespace confhub
