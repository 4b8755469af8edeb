#include "frame/marshal_proto.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

#include "frame/answers.h"
#include "webserve/context.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace serpiogate {

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The canonical mapping (every field, 64-bit integers as text) or the direct form (what is set).
enum class Form { kCanonical, kDirect };

template <class T>
void WriteFloat(jsontext::Writer& out, T value, Form form) {
  // The writer itself refuses what JSON cannot carry; the canonical mapping names it instead.
  if (form == Form::kCanonical && std::isnan(value)) return out.String("NaN");
  if (form == Form::kCanonical && std::isinf(value)) return out.String(value > 0 ? "Infinity" : "-Infinity");
  if constexpr (std::is_same_v<T, float>) {
    out.Float32(value);
  } else {
    out.Float64(value);
  }
}

void WriteMessage(jsontext::Writer& out, const Message& message, Form form);

// One value of a field: the field's only value (index < 0) or element `index` of a list.
void WriteValue(jsontext::Writer& out, const Message& message, const FieldDescriptor* field, int index, Form form) {
  const Reflection* reflection = message.GetReflection();
  const bool repeated = index >= 0;
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return out.Int(repeated ? reflection->GetRepeatedInt32(message, field, index) : reflection->GetInt32(message, field));
    case FieldDescriptor::CPPTYPE_UINT32:
      return out.Uint(repeated ? reflection->GetRepeatedUInt32(message, field, index) : reflection->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_INT64: {
      const std::int64_t value =
          repeated ? reflection->GetRepeatedInt64(message, field, index) : reflection->GetInt64(message, field);
      return form == Form::kDirect ? out.Int(value) : out.String(std::to_string(value));
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      const std::uint64_t value =
          repeated ? reflection->GetRepeatedUInt64(message, field, index) : reflection->GetUInt64(message, field);
      return form == Form::kDirect ? out.Uint(value) : out.String(std::to_string(value));
    }
    case FieldDescriptor::CPPTYPE_FLOAT:
      return WriteFloat(out, repeated ? reflection->GetRepeatedFloat(message, field, index) : reflection->GetFloat(message, field),
                        form);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return WriteFloat(out, repeated ? reflection->GetRepeatedDouble(message, field, index) : reflection->GetDouble(message, field),
                        form);
    case FieldDescriptor::CPPTYPE_BOOL:
      return out.Bool(repeated ? reflection->GetRepeatedBool(message, field, index) : reflection->GetBool(message, field));
    case FieldDescriptor::CPPTYPE_ENUM:
      return out.Int(repeated ? reflection->GetRepeatedEnumValue(message, field, index)
                              : reflection->GetEnumValue(message, field));
    case FieldDescriptor::CPPTYPE_STRING: {
      const std::string text =
          repeated ? reflection->GetRepeatedString(message, field, index) : reflection->GetString(message, field);
      return out.String(field->type() == FieldDescriptor::TYPE_BYTES ? Base64(text) : text);
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return WriteMessage(out,
                          repeated ? reflection->GetRepeatedMessage(message, field, index) : reflection->GetMessage(message, field),
                          form);
  }
}

// A map entry's key as the JSON object key.
std::string MapKey(const Message& entry) {
  const FieldDescriptor* key = entry.GetDescriptor()->map_key();
  const Reflection* reflection = entry.GetReflection();
  switch (key->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(reflection->GetInt32(entry, key));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(reflection->GetUInt32(entry, key));
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(reflection->GetInt64(entry, key));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(reflection->GetUInt64(entry, key));
    case FieldDescriptor::CPPTYPE_BOOL: return reflection->GetBool(entry, key) ? "true" : "false";
    default: return reflection->GetString(entry, key);
  }
}

// Whether the direct form writes the field: a list or map with elements; any other field when set,
// which for a plain proto3 field means not zero and for a sub-message, a oneof member or an
// optional field means given.
bool Given(const Message& message, const FieldDescriptor* field) {
  const Reflection* reflection = message.GetReflection();
  if (field->is_repeated()) return reflection->FieldSize(message, field) > 0;
  return reflection->HasField(message, field);
}

void WriteMessage(jsontext::Writer& out, const Message& message, Form form) {
  const auto* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  out.BeginObject();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (form == Form::kDirect && !Given(message, field)) continue;
    // Members of a oneof (and proto3 optional fields) appear only when set.
    if (field->containing_oneof() != nullptr && !reflection->HasField(message, field)) continue;
    out.Key(field->name());
    if (field->is_map()) {
      out.BeginObject();
      const FieldDescriptor* value = field->message_type()->map_value();
      for (int j = 0; j < reflection->FieldSize(message, field); ++j) {
        const Message& entry = reflection->GetRepeatedMessage(message, field, j);
        out.Key(MapKey(entry));
        WriteValue(out, entry, value, -1, form);
      }
      out.EndObject();
    } else if (field->is_repeated()) {
      out.BeginArray();
      for (int j = 0; j < reflection->FieldSize(message, field); ++j) WriteValue(out, message, field, j, form);
      out.EndArray();
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !reflection->HasField(message, field)) {
      out.Null();
    } else {
      WriteValue(out, message, field, -1, form);
    }
  }
  out.EndObject();
}

basekit::Result<std::string> Text(const Message& message, Form form) {
  if (!message.IsInitialized()) {
    std::vector<std::string> missing;
    message.FindInitializationErrors(&missing);
    return basekit::Fail("proto: required field " + (missing.empty() ? std::string("?") : missing.front()) + " not set");
  }
  jsontext::Writer out;
  WriteMessage(out, message, form);
  return out.Finish();
}

}  // namespace

basekit::Result<std::string> MarshalProtoText(const Message& message) { return Text(message, Form::kCanonical); }

basekit::Result<std::string> DirectProto(const Message& message) { return Text(message, Form::kDirect); }

void ReplyDirect(Context& c, const Message& message) {
  auto text = DirectProto(message);
  if (!text) return InternalError(c, text.error());
  WriteJson(c, 200, *text);
}

basekit::Result<nlohmann::json> MarshalProto(const Message& message) {
  auto text = MarshalProtoText(message);
  if (!text) return std::unexpected(text.error());
  return jsontext::Parse(*text);
}

}  // namespace serpiogate
