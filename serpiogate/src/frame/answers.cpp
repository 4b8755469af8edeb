/*
 * Writes handlers' outcomes as HTTP answers: JSON bodies go out through WriteJson, and errors
 * through Fail, which also stops the chain.
 */
#include "frame/answers.h"

#include <nlohmann/json.hpp>

#include "frame/errors.h"

namespace serpiogate {

void Ok(Context& c) { c.Status(200); }

void WriteJson(Context& c, int status, std::string_view json) { c.Data(status, kJsonType, json); }

void ReplyValue(Context& c, const nlohmann::json& value, int status) {
  // Encoding comes before any write, so a failure can still answer 500.
  auto text = jsontext::Marshal(value, {.keys = jsontext::Keys::kSorted, .numbers = jsontext::Numbers::kFloat64});
  if (!text) return InternalError(c, text.error());
  WriteJson(c, status, *text);
}

void Fail(Context& c, int status, const basekit::Error& error) {
  const Error body{status, error.Text()};
  // An Error always encodes: it holds an integer and a text.
  WriteJson(c, status, jsontext::Marshal(body).value_or(""));
  c.Abort();
}

}  // namespace serpiogate
