#include "record.h"

#include <cmath>
#include <cstring>

#include "basekit/format.h"
#include "basekit/text.h"

namespace nvdump {
namespace {

struct TypeLength {
  std::uint8_t tipo;
  std::size_t length;  // 3 bytes of type and address, 4 a value
};

// Every block type with a known record length; the names are the scheme model's. Type 99 has a name
// but no length, so it is refused like a type outside the table.
constexpr TypeLength kLengths[] = {
    {0, 7},   {2, 19},  {3, 19},  {4, 19},  {10, 11}, {11, 11}, {12, 11}, {13, 3},  {14, 11},
    {15, 7},  {16, 19}, {17, 19}, {18, 19}, {23, 31}, {41, 19}, {47, 7},  {48, 19}, {49, 19},
    {50, 19}, {55, 7},  {61, 35}, {65, 3},  {68, 7},  {69, 3},  {78, 11}, {98, 11},
};

constexpr std::size_t kHeaderSize = 3;
constexpr std::string_view kUndefinedType = "UNDEFINED_BLOCK_TIPO";
constexpr std::string_view kParsingError = "PARSING_ERROR";

float ValueAt(std::span<const std::uint8_t> record, std::size_t index) {
  std::uint32_t bits = 0;
  for (int byte = 3; byte >= 0; --byte) bits = bits << 8 | record[kHeaderSize + 4 * index + static_cast<std::size_t>(byte)];
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Decoded Refused(std::uint8_t tipo, basekit::Error error) {
  Decoded refused;
  refused.result.block.Type = std::string(kParsingError);
  refused.result.block.Tipo = tipo;
  refused.result.parameters_null = true;
  refused.error = std::move(error);
  return refused;
}

}  // namespace

basekit::Result<void> checkDataLen(std::uint8_t tipo, std::size_t length) {
  for (const TypeLength& known : kLengths) {
    if (known.tipo != tipo) continue;
    if (known.length != length) {
      return basekit::Fail(basekit::Format("wrong data lenght: expected %d , received %d", known.length, length));
    }
    return {};
  }
  return basekit::Fail(basekit::Format("wrong block type: unknown type %d", tipo));
}

std::map<std::string, dsp::ParametersStructure> convertParameters(std::span<const std::uint8_t> record,
                                                                  std::string_view block_key) {
  std::map<std::string, dsp::ParametersStructure> parameters;
  const std::size_t values = record.size() < kHeaderSize ? 0 : (record.size() - kHeaderSize) / 4;
  // A key of fewer than two characters has no kind, so no names.
  const std::vector<std::string>* names =
      block_key.size() < 2 ? nullptr : dsp::ParameterNamesOf(basekit::ToLower(block_key.substr(0, block_key.size() - 2)));
  if (names == nullptr || names->empty()) {
    if (values > 0) parameters["PARAM0"] = {ValueAt(record, 0), 0, 0};
    return parameters;
  }
  for (std::size_t i = 0; i < values && i < names->size(); ++i) parameters[(*names)[i]] = {ValueAt(record, i), 0, 0};
  return parameters;
}

Decoded binToStruct(std::span<const std::uint8_t> record, std::uint32_t block_n, std::string_view block_key) {
  if (record.empty()) return Refused(0, basekit::Error("empty FRAM record"));
  const auto tipo = static_cast<std::uint8_t>(record[0] & 0x7F);
  if (auto checked = checkDataLen(tipo, record.size()); !checked) return Refused(tipo, checked.error());
  // JSON cannot carry these, and the document must still be written: FRAM garbage is what this
  // tool exists to find.
  for (std::size_t i = 0; kHeaderSize + 4 * i + 4 <= record.size(); ++i) {
    if (!std::isfinite(ValueAt(record, i))) {
      return Refused(tipo, basekit::Error(basekit::Format("value %d is not a finite number", i)));
    }
  }
  Decoded decoded;
  dsp::BlockStructure& block = decoded.result.block;
  const auto name = dsp::BlockTypeName(tipo);
  block.Type = name ? std::string(*name) : std::string(kUndefinedType);
  block.Tipo = tipo;
  block.Page = record[0] >> 7;
  block.Block_n = block_n;
  block.Dsp_addr = static_cast<std::uint16_t>(record[1] | record[2] << 8);
  block.Parameters = convertParameters(record, block_key);
  return decoded;
}

}  // namespace nvdump
