#pragma once
// How handlers answer. Every area follows the same rules:
//   success without data      Ok(c)                        200, empty body
//   success with a record     Reply(c, record)             200, JSON keys as the record's Encode writes them
//   success with a value      ReplyValue(c, value)         200, a generic JSON value (MarshalProto's):
//                                                          keys in ascending order, shortest numbers
//   a value that cannot be    BadRequest(c, error)         400, Error body with the parser's text
//   parsed or bound
//   a failed call or step     InternalError(c, error)      500, Error body with the error's text
// The error answers stop the chain. JSON goes out compact as "application/json; charset=utf-8".

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "basekit/error.h"
#include "frame/web.h"
#include "webserve/context.h"
#include "jsontext/writer.h"

namespace serpiogate {

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

void Ok(Context& c);

// Writes a JSON text as the answer with `status`.
void WriteJson(Context& c, int status, std::string_view json);

// The record in its declaration order (its Encode next to its type). A record that JSON cannot
// carry (a NaN) answers 500 with the encoder's text.
template <class T>
void Reply(Context& c, const T& record, int status = 200);

// A generic JSON value: objects with their keys in ascending order, numbers in shortest form.
void ReplyValue(Context& c, const nlohmann::json& value, int status = 200);

// The Error body with `status`, and the chain stops.
void Fail(Context& c, int status, const basekit::Error& error);
inline void BadRequest(Context& c, const basekit::Error& error) { Fail(c, 400, error); }
inline void InternalError(Context& c, const basekit::Error& error) { Fail(c, 500, error); }

template <class T>
void Reply(Context& c, const T& record, int status) {
  auto text = jsontext::Marshal(record);
  if (!text) return InternalError(c, text.error());
  WriteJson(c, status, *text);
}

}  // namespace serpiogate
