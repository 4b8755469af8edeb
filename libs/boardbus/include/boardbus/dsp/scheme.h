#pragma once
// The DSP scheme: every processing block of one DSP program, by section, channel and block name,
// with its type, type code, number on the DSP, address and page, and its parameters with their
// values and limits. This header holds no serial code: programs that only read scheme files use it.
//
// JSON form: compact, members in the order below, map keys in ascending byte order, the parameter
// order never written; read with exact, then case-insensitive member names, unknown members ignored.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "basekit/format.h"
#include "basekit/logger.h"

namespace jsontext {
class Writer;
}

namespace dsp {

struct ParametersStructure {
  float Value = 0;  // "value"
  float Min = 0;    // "min"; equal to Max: no range
  float Max = 0;    // "max"
};

struct BlockStructure {
  std::string Type = {};                                  // "type": a filter's canonical type name, else its kind
  std::uint8_t Tipo = 0;                                  // "tipo": the block type code
  std::uint32_t Block_n = 0;                              // "block_n": its number on the DSP (low 16 bits on the bus)
  std::uint16_t Dsp_addr = 0;                             // "dsp_addr"
  std::int64_t Page = 0;                                  // "page"
  std::map<std::string, ParametersStructure> Parameters;  // "parameters"
  // The parameter names in bus order: a name's position is its number on the bus. Built at decoding,
  // never written.
  std::vector<std::string> parametersOrder = {};
  bool Bypass = false;                                    // "bypass"
};

using ChannelStructure = std::map<std::string, BlockStructure>;
using SectionStructure = std::map<std::string, std::map<std::string, ChannelStructure>>;

struct Structure {
  std::string ProjectName = {};      // "projectname"
  std::string ProjectRevision = {};  // "projectrevision"
  std::int64_t FS = 0;               // "fs", carried unchanged
  SectionStructure Sections = {};    // "structure"
};

struct BlockInfo {
  std::string Section = {};  // "section"
  std::string Channel = {};  // "channel"
  std::string Block = {};    // "block"
  bool operator==(const BlockInfo&) const = default;
};

// %+v renders {Section:OUTPUT Channel:CHL001 Block:VOLUME}.
basekit::Fields FormatFields(const BlockInfo& info);
// The address with its three names in upper case.
BlockInfo Upper(const BlockInfo& info);

void Encode(jsontext::Writer& out, const ParametersStructure& parameter);
void Encode(jsontext::Writer& out, const BlockStructure& block);
void Encode(jsontext::Writer& out, const Structure& structure);
void Encode(jsontext::Writer& out, const BlockInfo& info);
basekit::Result<void> Decode(const nlohmann::json& object, ParametersStructure& parameter);
basekit::Result<void> Decode(const nlohmann::json& object, BlockStructure& block);
basekit::Result<void> Decode(const nlohmann::json& object, Structure& structure);
basekit::Result<void> Decode(const nlohmann::json& object, BlockInfo& info);

// The structure's own text, compact.
basekit::Result<std::string> SchemeText(const Structure& structure);

// Blocks bypassed before a restart, by key SECTION_CHANNEL_BLOCK: the block as it was before.
using BypassMap = std::map<std::string, BlockStructure>;

// Decodes a scheme and makes it ready: "POINTSPAGE" removed from every block, the parameter orders
// set from the order table, and the blocks named in the bypass map flagged. A scheme that does not
// decode gives the error and leaves `structure` as it was.
basekit::Result<void> DecodeDspStruct(std::string_view scheme, Structure& structure, const BypassMap& bypassed,
                                      basekit::Logger& log);

// Lookups without a lock and without a copy, names upper-cased first.
basekit::Result<ChannelStructure> GetChannelStructure(std::string_view section, std::string_view channel,
                                                      std::string_view block, const Structure& structure);
basekit::Result<const BlockStructure*> GetBlockStructure(std::string_view section, std::string_view channel,
                                                         std::string_view block, const Structure& structure);

// A copy with a map of its own: changing it never changes the block it came from.
BlockStructure copyBlock(const BlockStructure& block);

// Whether the list holds the text, without regard to case.
bool contains(const std::vector<std::string>& list, std::string_view text);

// Filter types: any accepted spelling to its code, a code to its canonical name.
basekit::Result<std::uint8_t> getFilterTypeValueFromString(std::string_view name);
basekit::Result<std::string> getFilterStringFromValue(int code);

// The block type code's name ("PARAMETRIC_FILTER" for 4), or nothing.
std::optional<std::string_view> BlockTypeName(std::uint8_t tipo);

// The parameters of a block in bus order, by the first row of the order table whose key the
// block's name holds (case ignored); empty when none does.
std::vector<std::string> ParameterOrderFor(std::string_view block_name);
// The names of the order table's row whose key is exactly `kind` ("filter"), or nothing.
const std::vector<std::string>* ParameterNamesOf(std::string_view kind);

// Parameters that are never written to the DSP ("CURVEADDR", "KWIDTH", "RATIO", "POINTSPAGE").
bool IsNeverWritten(std::string_view parameter);

bool isFirBlock(std::string_view block);     // the name starts with "FIR"
bool isSwitchBlock(std::string_view block);  // the name starts with "SW"

// The sections, channels and block kinds the module recognises.
inline constexpr std::string_view kSections[] = {"FACTORY", "INPUT", "GAINCORRECTION", "INPATCH", "OUTPATCH", "MATRIX"};
inline constexpr std::string_view kBlockKinds[] = {"FILTER", "MUTE",   "DELAY",  "POLAR",  "VOLUME", "RMSCMP",
                                                   "PKCOMP", "ROUTER", "SIGDTC", "NOISEG", "RBACK"};

}  // namespace dsp
