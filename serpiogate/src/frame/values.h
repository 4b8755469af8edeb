#pragma once
// The gateway's one-key JSON records, shared by the areas: request bodies (…Dto) and replies
// (…Response), each with the single key "Value". Bodies decode with the system's record rules (the
// exact key, else without regard to case; an absent key keeps the zero value; a wrong type or a
// number outside the member's width is an error).

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace serpiogate {

struct IntegerDto {
  std::int32_t Value = 0;
};
struct IntegerResponse {
  std::int32_t Value = 0;
};
struct BooleanDto {
  bool Value = false;
};
struct BooleanResponse {
  bool Value = false;
};
struct StringDto {
  std::string Value;
};
struct StringResponse {
  std::string Value;
};
struct StringArrayDto {
  std::vector<std::string> Value;
};
struct StringArrayResponse {
  std::vector<std::string> Value;  // written as null when empty
};
struct FloatResponse {
  float Value = 0;
};

namespace values_internal {
template <class T>
void EncodeValue(jsontext::Writer& out, const T& record) {
  out.BeginObject();
  out.Field("Value", record.Value);
  out.EndObject();
}
template <class T>
basekit::Result<void> DecodeValue(const nlohmann::json& object, T& record) {
  return jsontext::ObjectReader(object).Read("Value", record.Value).Finish();
}
}  // namespace values_internal

inline void Encode(jsontext::Writer& out, const IntegerDto& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const IntegerResponse& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const BooleanDto& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const BooleanResponse& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const StringDto& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const StringResponse& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const FloatResponse& r) { values_internal::EncodeValue(out, r); }
inline void Encode(jsontext::Writer& out, const StringArrayResponse& r) {
  out.BeginObject();
  out.Field("Value", r.Value, jsontext::Empty::kNull);
  out.EndObject();
}

inline basekit::Result<void> Decode(const nlohmann::json& o, IntegerDto& r) { return values_internal::DecodeValue(o, r); }
inline basekit::Result<void> Decode(const nlohmann::json& o, BooleanDto& r) { return values_internal::DecodeValue(o, r); }
inline basekit::Result<void> Decode(const nlohmann::json& o, StringDto& r) { return values_internal::DecodeValue(o, r); }
inline basekit::Result<void> Decode(const nlohmann::json& o, StringArrayDto& r) {
  return values_internal::DecodeValue(o, r);
}

// Their schemas in the API description document, under these names.
inline constexpr const char* kIntegerSchema = R"({"type":"object","properties":{"Value":{"type":"integer"}}})";
inline constexpr const char* kBooleanSchema = R"({"type":"object","properties":{"Value":{"type":"boolean"}}})";
inline constexpr const char* kStringSchema = R"({"type":"object","properties":{"Value":{"type":"string"}}})";
inline constexpr const char* kStringArraySchema =
    R"({"type":"object","properties":{"Value":{"type":"array","items":{"type":"string"}}}})";
inline constexpr const char* kFloatSchema = R"({"type":"object","properties":{"Value":{"type":"number"}}})";

}  // namespace serpiogate
