#pragma once
// A gRPC reply as JSON, in the two forms the areas answer with.
//
// MarshalProto: a generic JSON value that a handler answers with (ReplyValue). The message is
// written in the canonical JSON mapping of Protocol Buffers with these settings: keys are the field names as the schema declares them; enums are their numbers; every field is
// present, zero values included (false, 0, "", [] for lists, {} for maps, null for an absent
// sub-message); unset members of a oneof are left out; 64-bit integers are JSON strings; bytes
// are base64 text; float and double NaN and infinities are "NaN", "Infinity", "-Infinity". The
// text is then parsed into a generic value (numbers become doubles when written out again).
//
// DirectProto: the message as a plain record would be written, text ready to answer. Keys are the
// field names as the schema declares them, in schema order; a field holding its zero value (empty
// text or bytes, 0, false, an empty list or map) and a sub-message that is not set are left out; a
// set sub-message is written even when it is empty ({}); a set member of a oneof is written, also
// when zero; enums and 64-bit integers are numbers; bytes are base64 text; the elements of a list
// are all written. A message with nothing to write is {}. Float and double NaN and infinities are
// an error ("json: unsupported value: NaN"), as for every record.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "basekit/error.h"
#include "frame/web.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace serpiogate {

// Bytes as the JSON forms write them: standard base64, padded with "=".
std::string Base64(std::string_view bytes);

// The canonical JSON text of the message, single line. A message with unset required fields is
// refused: "proto: required field <name> not set".
basekit::Result<std::string> MarshalProtoText(const google::protobuf::Message& message);

basekit::Result<nlohmann::json> MarshalProto(const google::protobuf::Message& message);

// The direct form's text, compact, with the record encoding's escapes.
basekit::Result<std::string> DirectProto(const google::protobuf::Message& message);

// Answers 200 with the direct form, or 500 with the encoder's text.
void ReplyDirect(Context& c, const google::protobuf::Message& message);

}  // namespace serpiogate
