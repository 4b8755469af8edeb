#pragma once
// A gRPC reply as a generic JSON value that a handler answers with (ReplyValue).
//
// The message is written in the canonical JSON mapping of Protocol Buffers with these settings:
// keys are the field names as the schema declares them; enums are their numbers; every field is
// present, zero values included (false, 0, "", [] for lists, {} for maps, null for an absent
// sub-message); unset members of a oneof are left out; 64-bit integers are JSON strings; bytes
// are base64 text; float and double NaN and infinities are "NaN", "Infinity", "-Infinity". The
// text is then parsed into a generic value (numbers become doubles when written out again).

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "basekit/error.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace serpiogate {

// The canonical JSON text of the message, single line. A message with unset required fields is
// refused: "proto: required field <name> not set".
basekit::Result<std::string> MarshalProtoText(const google::protobuf::Message& message);

basekit::Result<nlohmann::json> MarshalProto(const google::protobuf::Message& message);

}  // namespace serpiogate
