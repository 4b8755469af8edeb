#pragma once
// Request binding shared by every area: JSON bodies into records, the parsed body itself, and
// path or query numbers (numbers.h). A failure is answered with BadRequest(c, error).
//
//   BooleanDto body;
//   if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
//   auto value = ParseFloat32(c.Param("value"));
//   if (!value) return BadRequest(c, value.error());
//
// JSON bodies follow the system's record rules (libs/jsontext): the exact key first, then without
// regard to case; unknown keys ignored; absent keys keep the record's values; a wrong JSON type is
// an error ("json: cannot unmarshal string into field Value of type bool"); an empty body fails
// with "EOF". A record that must tell an absent key from a null one reads the parsed body with
// BindJSONValue and asks KeyState.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

#include "basekit/error.h"
#include "frame/web.h"
#include "webserve/context.h"
#include "jsontext/reader.h"

namespace serpiogate {

// The body parsed as one JSON value; an empty body fails with "EOF".
basekit::Result<nlohmann::json> BindJSONValue(Context& c);

// Parses the body and hands the value to `use`; an empty body fails with "EOF".
basekit::Result<void> WithJSONBody(Context& c, const std::function<basekit::Result<void>(const nlohmann::json&)>& use);

// The body decoded over `record`.
template <class T>
basekit::Result<void> BindJSON(Context& c, T& record) {
  return WithJSONBody(c, [&record](const nlohmann::json& value) { return jsontext::DecodeInto(value, record); });
}

enum class Presence { kAbsent, kNull, kPresent };

// Whether `key` (exactly, else without regard to case) is in `object`, and whether it is null.
Presence KeyState(const nlohmann::json& object, std::string_view key);

}  // namespace serpiogate
