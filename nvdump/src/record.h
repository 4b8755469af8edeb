#pragma once
// A block's FRAM record as the DSP stores it, and its decoding into a scheme block:
//   byte 0      bits 0-6 the block type, bit 7 the page
//   bytes 1-2   the DSP address, low byte first
//   bytes 3...  the parameter values, 32-bit floats, low byte first

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "basekit/error.h"
#include "boardbus/dsp/scheme.h"

namespace nvdump {

// A block of the dump document. A record refused by its checks has no parameters at all (null),
// which tells it apart from a record of no values ({}).
struct DumpBlock {
  dsp::BlockStructure block;
  bool parameters_null = false;
};

// "wrong block type: unknown type %d" for a type without a length, "wrong data lenght: expected %d ,
// received %d" for a record of another length than its type's.
basekit::Result<void> checkDataLen(std::uint8_t tipo, std::size_t length);

// The values named in order by the block key's kind (the key without its last two characters, lower
// case); a kind without names keeps its first value alone, as PARAM0.
std::map<std::string, dsp::ParametersStructure> convertParameters(std::span<const std::uint8_t> record,
                                                                  std::string_view block_key);

struct Decoded {
  DumpBlock result;
  std::optional<basekit::Error> error;  // set: the record was refused, and `result` says so
};

// The record of block `block_n` under `block_key`. A record refused (no bytes, a wrong type or
// length, a value that is not a finite number) gives the "PARSING_ERROR" block with its type code
// and the reason.
Decoded binToStruct(std::span<const std::uint8_t> record, std::uint32_t block_n, std::string_view block_key);

}  // namespace nvdump
