#pragma once
// The JSON error body of every answer that is not a success: {"status":400,"msg":"..."}.

#include <string>

#include "jsontext/writer.h"

namespace serpiogate {

struct Error {
  int Status = 0;    // "status": repeats the HTTP status of the answer
  std::string Msg;   // "msg": the text of the error that stopped the handler
};

inline void Encode(jsontext::Writer& out, const Error& error) {
  out.BeginObject();
  out.Field("status", error.Status);
  out.Field("msg", error.Msg);
  out.EndObject();
}

}  // namespace serpiogate
