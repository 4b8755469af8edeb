// FRAM records to the block stored in the dump document and the reason of a refusal.

#include "src/record.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>

#include "jsontext/writer.h"
#include "src/dump.h"

namespace nvdump {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the float's bits low byte first, the order ValueAt reassembles: 1.0 is 0x3F800000 and
// becomes 00 00 80 3F.
void Append(Bytes& record, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// `first` goes in unchanged, so a caller wanting page 1 sets bit 7 itself, as in 0x80 | 69. The
// number of values is not checked against the type, which lets the cases build records of a wrong
// length on purpose.
Bytes Record(std::uint8_t first, std::uint16_t address, std::vector<float> values) {
  Bytes record = {first, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
  for (float value : values) Append(record, value);
  return record;
}

// Goes through the same Encode as the dump document. A block that cannot be encoded gives a text
// no case expects, so the comparison fails visibly.
std::string Text(const DumpBlock& block) { return jsontext::Marshal(block).value_or("<not encodable>"); }

TEST(Records, EachRecordToItsStoredBlockAndReason) {
  struct Case {
    std::string name;
    Bytes record;
    std::uint32_t block_n;
    std::string key;
    // Refused records show block_n, dsp_addr and page as 0 whatever the input had, because
    // binToStruct returns before filling them. Type 100 sent with the page bit set therefore still
    // expects page 0.
    std::string stored;  // the block's JSON form before its bypass is set
    std::string error;   // empty: decoded
  };
  // These bits are a NaN, written out as bytes to fix the exact pattern. The 7 bytes are right for
  // type 15, so the refusal must come from the finite check and not from the length.
  Bytes not_a_number = {0x0F, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // The key picks the parameter names and the type picks only the length and the type name.
  // FILTER01 gives the kind "filter", whose names begin with FREQ, so a type 0 record under that
  // key stores its single value as FREQ. The compressor has eight values for six names, so the
  // last two are dropped, and the expected JSON lists the names alphabetically, not in record
  // order.
  const Case cases[] = {
      {"mute", {0x8F, 0x22, 0x01, 0x00, 0x00, 0x80, 0x3F}, 12, "MUTE01",
       R"({"type":"MUTE","tipo":15,"block_n":12,"dsp_addr":290,"page":1,"parameters":{"PARAM0":{"value":1,"min":0,"max":0}},"bypass":false})",
       ""},
      {"filter", Record(2, 0x0130, {100, -6, 0.5, 1}), 3, "FILTER01",
       R"({"type":"LS_FILTER","tipo":2,"block_n":3,"dsp_addr":304,"page":0,"parameters":{"BOOST":{"value":-6,"min":0,"max":0},"FREQ":{"value":100,"min":0,"max":0},"POLARITY":{"value":1,"min":0,"max":0},"Q":{"value":0.5,"min":0,"max":0}},"bypass":false})",
       ""},
      {"compressor, values beyond the names dropped", Record(61, 1, {1, 2, 3, 4, 5, 6, 7, 8}), 56, "PKCOMP01",
       R"({"type":"CMP_NO_GAIN_HIRANGE","tipo":61,"block_n":56,"dsp_addr":1,"page":0,"parameters":{"CURVA_STD":{"value":2,"min":0,"max":0},"CURVEADDR":{"value":1,"min":0,"max":0},"DECAY":{"value":4,"min":0,"max":0},"HOLD":{"value":3,"min":0,"max":0},"KWIDTH":{"value":6,"min":0,"max":0},"RATIO":{"value":5,"min":0,"max":0}},"bypass":false})",
       ""},
      {"names beyond the values absent", Record(0, 2, {-1.5}), 4, "FILTER01",
       R"({"type":"OUTPUT_LEVEL","tipo":0,"block_n":4,"dsp_addr":2,"page":0,"parameters":{"FREQ":{"value":-1.5,"min":0,"max":0}},"bypass":false})",
       ""},
      {"a short parametric filter", Record(4, 0x0130, {1}), 30, "FILTER02",
       R"({"type":"PARSING_ERROR","tipo":4,"block_n":0,"dsp_addr":0,"page":0,"parameters":null,"bypass":false})",
       "wrong data lenght: expected 19 , received 7"},
      {"a named type without a length", Record(99, 1, {1, 2}), 5, "FILTER01",
       R"({"type":"PARSING_ERROR","tipo":99,"block_n":0,"dsp_addr":0,"page":0,"parameters":null,"bypass":false})",
       "wrong block type: unknown type 99"},
      {"a type outside the table", Record(0x80 | 100, 1, {}), 5, "X01",
       R"({"type":"PARSING_ERROR","tipo":100,"block_n":0,"dsp_addr":0,"page":0,"parameters":null,"bypass":false})",
       "wrong block type: unknown type 100"},
      {"a type without a name", Record(10, 7, {1, 2}), 6, "ROUTER01",
       R"({"type":"UNDEFINED_BLOCK_TIPO","tipo":10,"block_n":6,"dsp_addr":7,"page":0,"parameters":{"INPSEL":{"value":2,"min":0,"max":0},"OUTGAIN":{"value":1,"min":0,"max":0}},"bypass":false})",
       ""},
      {"dc", Record(13, 8, {}), 7, "DC01",
       R"({"type":"DC","tipo":13,"block_n":7,"dsp_addr":8,"page":0,"parameters":{},"bypass":false})", ""},
      {"fir", Record(65, 9, {}), 8, "FIR01",
       R"({"type":"FIR","tipo":65,"block_n":8,"dsp_addr":9,"page":0,"parameters":{},"bypass":false})", ""},
      {"read back", Record(0x80 | 69, 10, {}), 9, "RBACK-1",
       R"({"type":"READ_BACK","tipo":69,"block_n":9,"dsp_addr":10,"page":1,"parameters":{},"bypass":false})", ""},
      {"a value that is not a number", not_a_number, 10, "MUTE01",
       R"({"type":"PARSING_ERROR","tipo":15,"block_n":0,"dsp_addr":0,"page":0,"parameters":null,"bypass":false})",
       "value 0 is not a finite number"},
      {"an infinity among the values", Record(2, 1, {1, 2, std::numeric_limits<float>::infinity(), 4}), 11, "FILTER01",
       R"({"type":"PARSING_ERROR","tipo":2,"block_n":0,"dsp_addr":0,"page":0,"parameters":null,"bypass":false})",
       "value 2 is not a finite number"},
      {"no bytes at all", {}, 12, "MUTE01",
       R"({"type":"PARSING_ERROR","tipo":0,"block_n":0,"dsp_addr":0,"page":0,"parameters":null,"bypass":false})",
       "empty FRAM record"},
      {"a key too short for a kind", Record(15, 3, {0.25}), 13, "M",
       R"({"type":"MUTE","tipo":15,"block_n":13,"dsp_addr":3,"page":0,"parameters":{"PARAM0":{"value":0.25,"min":0,"max":0}},"bypass":false})",
       ""},
      {"a kind in lower case", Record(14, 3, {5, 6}), 14, "sigdtc01",
       R"({"type":"SIGNAL_DETECT","tipo":14,"block_n":14,"dsp_addr":3,"page":0,"parameters":{"THRESHOLD":{"value":6,"min":0,"max":0},"TRIGTIME":{"value":5,"min":0,"max":0}},"bypass":false})",
       ""},
  };
  for (const Case& c : cases) {
    // Block and reason are compared separately, since a refused block carries its type code but
    // not why it was refused.
    const Decoded decoded = binToStruct(c.record, c.block_n, c.key);
    EXPECT_EQ(Text(decoded.result), c.stored) << c.name;
    // An empty text stands for no error, so a record refused unexpectedly fails here and shows its
    // reason.
    EXPECT_EQ(decoded.error ? decoded.error->Text() : "", c.error) << c.name;
  }
}

TEST(Records, TheLengthTable) {
  struct Case {
    std::uint8_t tipo;
    std::size_t length;
    std::string error;
  };
  // A length is 3 plus 4 per value: type 23 takes 31 bytes for seven values, so 35, one value
  // more, is refused. Types 1 and 99 come with a bare 3-byte header and still fail on the type,
  // which is looked up before any length is compared.
  const Case cases[] = {
      {0, 7, ""},   {23, 31, ""}, {55, 7, ""},  {68, 7, ""},  {78, 11, ""}, {98, 11, ""},
      {23, 35, "wrong data lenght: expected 31 , received 35"},
      {1, 3, "wrong block type: unknown type 1"},
      {99, 3, "wrong block type: unknown type 99"},
  };
  for (const Case& c : cases) {
    const auto checked = checkDataLen(c.tipo, c.length);
    // The cast makes the failure message show the type as a number; a std::uint8_t would be
    // streamed as a character.
    EXPECT_EQ(checked ? "" : checked.error().Text(), c.error) << int(c.tipo);
  }
}

}  // namespace
}  // namespace nvdump
