// jsontext's parser and writer on any text: what parses is written in every form, and the written
// text parses back to the same value. A record of every member kind is decoded from it, written,
// and read back to the same text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace {

struct Inner {
  std::string name;
  std::vector<float> gains;
};

struct Record {
  std::string text;
  bool flag = false;
  std::int8_t tiny = 0;
  std::uint8_t byte = 0;
  std::int32_t volume = 0;
  std::int64_t big = 0;
  std::uint64_t huge = 0;
  float gain = 0;
  double precise = 0;
  std::optional<std::int16_t> maybe;
  std::vector<Inner> list;
  std::map<std::string, std::vector<std::uint16_t>> table;
  nlohmann::json any;
};

basekit::Result<void> Decode(const nlohmann::json& object, Inner& inner) {
  jsontext::ObjectReader in(object);
  in.Read("name", inner.name).Read("gains", inner.gains);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const Inner& inner) {
  out.BeginObject();
  out.Field("name", inner.name);
  out.Field("gains", inner.gains);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, Record& record) {
  jsontext::ObjectReader in(object);
  in.Read("text", record.text).Read("flag", record.flag).Read("tiny", record.tiny).Read("byte", record.byte);
  in.Read("volume", record.volume).Read("big", record.big).Read("huge", record.huge).Read("gain", record.gain);
  in.Read("precise", record.precise).Read("maybe", record.maybe).Read("list", record.list);
  in.Read("table", record.table).Read("any", record.any);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const Record& record) {
  out.BeginObject();
  out.Field("text", record.text);
  out.Field("flag", record.flag);
  out.Field("tiny", record.tiny);
  out.Field("byte", record.byte);
  out.Field("volume", record.volume);
  out.Field("big", record.big);
  out.Field("huge", record.huge);
  out.Field("gain", record.gain);
  out.Field("precise", record.precise);
  out.Field("maybe", record.maybe);
  out.Field("list", record.list);
  out.Field("table", record.table, jsontext::Empty::kNull);
  out.Field("any", record.any);
  out.EndObject();
}

jsontext::Options OptionsFrom(std::uint8_t byte) {
  return {.indent = static_cast<jsontext::Indent>(byte & 3),
          .keys = (byte & 4) != 0 ? jsontext::Keys::kInsertion : jsontext::Keys::kSorted,
          .numbers = (byte & 8) != 0 ? jsontext::Numbers::kFloat64 : jsontext::Numbers::kAsParsed,
          .final_newline = (byte & 16) != 0};
}

}  // namespace

// Input: a byte that chooses the writer's options, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const jsontext::Options options = OptionsFrom(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto value = jsontext::Parse(text);
  if (!value) {
    FUZZ_CHECK(value.error().Text().starts_with("json: "));
    return 0;
  }
  // Parsed JSON holds no NaN or infinity, so it can always be written.
  const auto written = jsontext::Marshal(*value, options);
  FUZZ_CHECK(written.has_value());
  auto reread = jsontext::Parse(*written);
  FUZZ_CHECK(reread.has_value());
  if (options.numbers == jsontext::Numbers::kAsParsed) FUZZ_CHECK(*reread == *value);
  const auto again = jsontext::Marshal(*reread, options);
  FUZZ_CHECK(again.has_value() && fuzz::WithoutNegativeZero(*again) == fuzz::WithoutNegativeZero(*written));

  // The typed path: decode (a failure is fine), write, read back, write again: the same text.
  Record record;
  (void)jsontext::DecodeInto(*value, record);
  const auto first = jsontext::Marshal(record, options);
  FUZZ_CHECK(first.has_value());
  Record copy;
  const auto decoded = jsontext::Unmarshal(*first, copy);
  FUZZ_CHECK(decoded.has_value());
  const auto second = jsontext::Marshal(copy, options);
  FUZZ_CHECK(second.has_value() && fuzz::WithoutNegativeZero(*second) == fuzz::WithoutNegativeZero(*first));
  return 0;
}
