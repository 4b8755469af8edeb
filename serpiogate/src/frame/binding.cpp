/*
 * Parses request bodies as JSON; WithJSONBody builds on BindJSONValue, so both report read,
 * empty-body and parse errors alike.
 */
#include "frame/binding.h"

#include <nlohmann/json.hpp>

#include "basekit/text.h"

namespace serpiogate {

basekit::Result<nlohmann::json> BindJSONValue(Context& c) {
  auto body = c.Body();
  if (!body) return std::unexpected(body.error());
  // A body of whitespace only counts as empty too.
  if (basekit::Trim(*body).empty()) return basekit::Fail("EOF");
  return jsontext::Parse(*body);
}

basekit::Result<void> WithJSONBody(Context& c, const std::function<basekit::Result<void>(const nlohmann::json&)>& use) {
  auto value = BindJSONValue(c);
  if (!value) return std::unexpected(value.error());
  return use(*value);
}

Presence KeyState(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = jsontext::FindKey(object, key);
  // A null pointer means a missing key; a JSON null is a found value.
  if (value == nullptr) return Presence::kAbsent;
  return value->is_null() ? Presence::kNull : Presence::kPresent;
}

}  // namespace serpiogate
