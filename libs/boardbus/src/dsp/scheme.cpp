#include "boardbus/dsp/scheme.h"

#include <nlohmann/json.hpp>

#include "basekit/text.h"
#include "boardbus/dsp/bypass.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace dsp {
namespace {

struct OrderRow {
  std::string_view key;
  std::vector<std::string> order;
};

// Looked for in this row order: when two keys match one block name, the first row decides.
const std::vector<OrderRow>& OrderTable() {
  static const std::vector<OrderRow> table = {
      {"filter", {"FREQ", "BOOST", "Q", "POLARITY"}},
      {"rmscmp", {"CURVEADDR", "CURVA_STD", "RMS", "HOLD", "DECAY", "RATIO", "KWIDTH"}},
      {"limit", {"RMS", "DECAY", "THRESHOLDADDR", "CURVA_STD"}},
      {"pkcomp", {"CURVEADDR", "CURVA_STD", "HOLD", "DECAY", "RATIO", "KWIDTH"}},
      {"pkenv", {"HOLD", "DECAY"}},
      {"router", {"OUTGAIN", "INPSEL"}},
      {"sigdtc", {"TRIGTIME", "THRESHOLD"}},
      {"noiseg", {"TRIGTIME", "THRESHOLD"}},
      {"singen", {"FREQ", "GAIN"}},
  };
  return table;
}

struct FilterType {
  std::uint8_t code;
  std::string_view canonical;
  std::string_view other;
};

constexpr FilterType kFilterTypes[] = {
    {2, "LS_FILTER", "LOWSHELVING"},       {3, "HS_FILTER", "HIGHSHELVING"}, {4, "PARAMETRIC_FILTER", "PEAKING"},
    {5, "LP_FILTER_NO_GAIN", ""},          {6, "BP_FILTER", ""},             {7, "HP_FILTER_NO_GAIN", ""},
    {16, "HP_BUTT_FILTER", "HPBUTTERWORTH"}, {17, "LP_FILTER", "LOWPASS"},   {18, "HP_FILTER", "HIGHPASS"},
    {48, "LP_BUTT_FILTER", "LPBUTTERWORTH"},
};

struct TypeName {
  std::uint8_t tipo;
  std::string_view name;
};

constexpr TypeName kBlockTypes[] = {
    {0, "OUTPUT_LEVEL"},   {2, "LS_FILTER"},        {3, "HS_FILTER"},           {4, "PARAMETRIC_FILTER"},
    {11, "DELAY"},         {12, "SIMPLE_ROUTER"},   {13, "DC"},                 {14, "SIGNAL_DETECT"},
    {15, "MUTE"},          {16, "HP_BUTT_FILTER"},  {17, "LP_FILTER"},          {18, "HP_FILTER"},
    {23, "PEAK_NO_GAIN"},  {41, "LIMITER"},         {47, "INVERTER"},           {48, "LP_BUTT_FILTER"},
    {49, "LP_BESSEL_FILTER"}, {50, "HP_BESSEL_FILTER"}, {55, "SWITCH_SW_NOSLEW"}, {61, "CMP_NO_GAIN_HIRANGE"},
    {65, "FIR"},           {68, "SWITCH_SW_NOSLEW"}, {69, "READ_BACK"},         {78, "PEAK_ENVELOPE"},
    {98, "SINE_GENERATOR"}, {99, "PARAMETRIC_EQ"},
};

constexpr std::string_view kNeverWritten[] = {"CURVEADDR", "KWIDTH", "RATIO", "POINTSPAGE"};

}  // namespace

basekit::Fields FormatFields(const BlockInfo& info) {
  return {{"Section", info.Section}, {"Channel", info.Channel}, {"Block", info.Block}};
}

BlockInfo Upper(const BlockInfo& info) {
  return {basekit::ToUpper(info.Section), basekit::ToUpper(info.Channel), basekit::ToUpper(info.Block)};
}

void Encode(jsontext::Writer& out, const ParametersStructure& p) {
  out.BeginObject();
  out.Field("value", p.Value);
  out.Field("min", p.Min);
  out.Field("max", p.Max);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const BlockStructure& b) {
  out.BeginObject();
  out.Field("type", b.Type);
  out.Field("tipo", b.Tipo);
  out.Field("block_n", b.Block_n);
  out.Field("dsp_addr", b.Dsp_addr);
  out.Field("page", b.Page);
  out.Field("parameters", b.Parameters);
  out.Field("bypass", b.Bypass);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Structure& s) {
  out.BeginObject();
  out.Field("projectname", s.ProjectName);
  out.Field("projectrevision", s.ProjectRevision);
  out.Field("fs", s.FS);
  out.Field("structure", s.Sections);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const BlockInfo& i) {
  out.BeginObject();
  out.Field("section", i.Section);
  out.Field("channel", i.Channel);
  out.Field("block", i.Block);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, ParametersStructure& p) {
  jsontext::ObjectReader in(object);
  in.Read("value", p.Value).Read("min", p.Min).Read("max", p.Max);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, BlockStructure& b) {
  jsontext::ObjectReader in(object);
  in.Read("type", b.Type)
      .Read("tipo", b.Tipo)
      .Read("block_n", b.Block_n)
      .Read("dsp_addr", b.Dsp_addr)
      .Read("page", b.Page)
      .Read("parameters", b.Parameters)
      .Read("bypass", b.Bypass);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Structure& s) {
  jsontext::ObjectReader in(object);
  in.Read("projectname", s.ProjectName)
      .Read("projectrevision", s.ProjectRevision)
      .Read("fs", s.FS)
      .Read("structure", s.Sections);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, BlockInfo& i) {
  jsontext::ObjectReader in(object);
  in.Read("section", i.Section).Read("channel", i.Channel).Read("block", i.Block);
  return in.Finish();
}

basekit::Result<std::string> SchemeText(const Structure& structure) { return jsontext::Marshal(structure); }

std::vector<std::string> ParameterOrderFor(std::string_view block_name) {
  const std::string name = basekit::ToLower(block_name);
  for (const OrderRow& row : OrderTable()) {
    if (name.find(row.key) != std::string::npos) return row.order;
  }
  return {};
}

const std::vector<std::string>* ParameterNamesOf(std::string_view kind) {
  for (const OrderRow& row : OrderTable()) {
    if (row.key == kind) return &row.order;
  }
  return nullptr;
}

basekit::Result<void> DecodeDspStruct(std::string_view scheme, Structure& structure, const BypassMap& bypassed,
                                      basekit::Logger& log) {
  log.Debug("decoding dsp structure");
  Structure decoded;
  if (auto result = jsontext::Unmarshal(scheme, decoded); !result) {
    log.Error("error decoding JSON file: %+v", result.error());
    return result;
  }
  for (auto& [section, channels] : decoded.Sections) {
    for (auto& [channel, blocks] : channels) {
      for (auto& [name, block] : blocks) {
        block.Parameters.erase("POINTSPAGE");
        if (block.Parameters.size() > 1) block.parametersOrder = ParameterOrderFor(name);
      }
    }
  }
  initBlockBypass(decoded, bypassed, log);
  structure = std::move(decoded);
  log.Debug("dsp structure decoded succesfully! ");
  return {};
}

basekit::Result<ChannelStructure> GetChannelStructure(std::string_view section, std::string_view channel,
                                                      std::string_view, const Structure& structure) {
  const std::string s = basekit::ToUpper(section);
  const std::string c = basekit::ToUpper(channel);
  auto in_section = structure.Sections.find(s);
  if (in_section != structure.Sections.end()) {
    auto in_channel = in_section->second.find(c);
    if (in_channel != in_section->second.end()) return in_channel->second;
  }
  return basekit::Fail(basekit::Format("channel '%s' doesn't exist in section[%s] ", c, s));
}

basekit::Result<const BlockStructure*> GetBlockStructure(std::string_view section, std::string_view channel,
                                                         std::string_view block, const Structure& structure) {
  const std::string s = basekit::ToUpper(section);
  const std::string c = basekit::ToUpper(channel);
  const std::string b = basekit::ToUpper(block);
  auto in_section = structure.Sections.find(s);
  if (in_section != structure.Sections.end()) {
    auto in_channel = in_section->second.find(c);
    if (in_channel != in_section->second.end()) {
      auto found = in_channel->second.find(b);
      if (found != in_channel->second.end()) return &found->second;
    }
  }
  return basekit::Fail(basekit::Format("block '%s' doesn't exist in section[%s]channel[%s] ", b, s, c));
}

BlockStructure copyBlock(const BlockStructure& block) { return block; }

bool contains(const std::vector<std::string>& list, std::string_view text) {
  for (const std::string& entry : list) {
    if (basekit::EqualFold(entry, text)) return true;
  }
  return false;
}

basekit::Result<std::uint8_t> getFilterTypeValueFromString(std::string_view name) {
  const std::string upper = basekit::ToUpper(name);
  for (const FilterType& type : kFilterTypes) {
    if (upper == type.canonical || (!type.other.empty() && upper == type.other)) return type.code;
  }
  return basekit::Fail(basekit::Format("filter name '%s' not valid", name));
}

basekit::Result<std::string> getFilterStringFromValue(int code) {
  for (const FilterType& type : kFilterTypes) {
    if (type.code == code) return std::string(type.canonical);
  }
  return basekit::Fail(basekit::Format("filter %d not found", code));
}

std::optional<std::string_view> BlockTypeName(std::uint8_t tipo) {
  for (const TypeName& type : kBlockTypes) {
    if (type.tipo == tipo) return type.name;
  }
  return std::nullopt;
}

bool IsNeverWritten(std::string_view parameter) {
  for (std::string_view name : kNeverWritten) {
    if (basekit::EqualFold(name, parameter)) return true;
  }
  return false;
}

bool isFirBlock(std::string_view block) { return block.starts_with("FIR"); }
bool isSwitchBlock(std::string_view block) { return block.starts_with("SW"); }

}  // namespace dsp
