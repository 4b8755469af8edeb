#include "confsections/section_file.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "settings_text.h"

namespace confsections {
namespace {

using jsontext::Indent;

template <class Section>
basekit::Result<std::string> Marshal(const Section& section, Indent indent) {
  return jsontext::Marshal(section, {.indent = indent});
}

// The network manager rewrites these files from a generic copy, compact with sorted keys; the
// typed writer writes the same form, so the file looks alike whoever wrote it last.
template <class Section>
basekit::Result<std::string> SortedCompact(const Section& section) {
  auto text = jsontext::Marshal(section);
  if (!text) return text;
  auto value = jsontext::Parse(*text);
  if (!value) return std::unexpected(value.error());
  return jsontext::Marshal(*value, {.indent = Indent::kCompact, .keys = jsontext::Keys::kSorted});
}

template <class Section>
struct Form;

template <>
struct Form<AmplifierStruct> {
  static auto Text(const AmplifierStruct& s) { return SortedCompact(s); }
};
template <>
struct Form<WifiStruct> {
  static auto Text(const WifiStruct& s) { return SortedCompact(s); }
};
template <>
struct Form<EthernetStruct> {
  static auto Text(const EthernetStruct& s) { return SortedCompact(s); }
};
template <>
struct Form<DSPStruct> {
  static auto Text(const DSPStruct& s) { return Marshal(s, Indent::kOneSpace); }
};
template <>
struct Form<MicroStruct> {
  static auto Text(const MicroStruct& s) { return Marshal(s, Indent::kOneSpace); }
};
template <>
struct Form<BluetoothStruct> {
  static basekit::Result<std::string> Text(const BluetoothStruct& s) {
    jsontext::Writer out({.indent = Indent::kCompact});
    EncodeBluetoothFile(out, s);
    return out.Finish();
  }
};
template <>
struct Form<PlayerStruct> {
  static auto Text(const PlayerStruct& s) { return Marshal(s, Indent::kCompact); }
};
template <>
struct Form<OutputConfigurationSection> {
  static auto Text(const OutputConfigurationSection& s) { return Marshal(s, Indent::kCompact); }
};
template <>
struct Form<GroupsSection> {
  static auto Text(const GroupsSection& s) { return Marshal(s, Indent::kCompact); }
};
template <>
struct Form<FirSection> {
  static auto Text(const FirSection& s) { return Marshal(s, Indent::kCompact); }
};
template <>
struct Form<LabelsConfiguration> {
  static auto Text(const LabelsConfiguration& s) { return Marshal(s, Indent::kTwoSpaces); }
};
template <>
struct Form<DevicePresetServiceStruct> {
  static auto Text(const DevicePresetServiceStruct& s) { return detail::SettingsText(s, {}); }
};
template <>
struct Form<SecurityConfiguration> {
  static auto Text(const SecurityConfiguration& s) { return Marshal(s, Indent::kCompact); }
};

std::string_view ParseErrorPrefix(std::string_view file) {
  return file == SectionFile<OutputConfigurationSection>::kName ? "Cannot parse output configuration JSON : "
                                                                : "Cannot parse JSON : ";
}

}  // namespace

template <class Section>
basekit::Result<void> DecodeSection(const nlohmann::json& value, Section& section) {
  // Decode a copy so that an error anywhere leaves the caller's section whole.
  Section decoded = section;
  if (auto result = jsontext::DecodeInto(value, decoded); !result) return result;
  section = std::move(decoded);
  return {};
}

template <class Section>
basekit::Result<Section> ParseSection(std::string_view text) {
  auto value = jsontext::Parse(text);
  if (!value) return std::unexpected(value.error());
  Section section{};
  if (auto result = DecodeSection(*value, section); !result) return std::unexpected(result.error());
  return section;
}

template <class Section>
basekit::Result<std::string> SectionText(const Section& section) {
  return Form<Section>::Text(section);
}

template <class Section>
basekit::Result<Section> ReadSectionFile(const std::string& path, basekit::Logger* log) {
  auto text = basekit::ReadFile(path);
  if (!text) {
    if (log) log->Write(basekit::LogLevel::kError, "Cannot read file " + path + " : " + text.error().Text());
    return std::unexpected(text.error());
  }
  auto section = ParseSection<Section>(*text);
  if (!section && log) {
    log->Write(basekit::LogLevel::kError,
               std::string(ParseErrorPrefix(SectionFile<Section>::kName)) + section.error().Text());
  }
  return section;
}

template <class Section>
basekit::Result<void> WriteSectionFile(const std::string& path, const Section& section) {
  auto text = SectionText(section);
  if (!text) return std::unexpected(text.error());
  return basekit::Write(path, *text, SectionFile<Section>::kMode);
}

SectionFolder::SectionFolder(std::string folder, basekit::Logger* log) : folder_(std::move(folder)), log_(log) {}

std::string SectionFolder::PathOf(std::string_view file_name) const {
  return (std::filesystem::path(folder_) / file_name).string();
}

#define CONFSECTIONS_INSTANTIATE(Section)                                                           \
  template basekit::Result<void> DecodeSection<Section>(const nlohmann::json&, Section&);           \
  template basekit::Result<Section> ParseSection<Section>(std::string_view);                        \
  template basekit::Result<std::string> SectionText<Section>(const Section&);                       \
  template basekit::Result<Section> ReadSectionFile<Section>(const std::string&, basekit::Logger*); \
  template basekit::Result<void> WriteSectionFile<Section>(const std::string&, const Section&);
CONFSECTIONS_INSTANTIATE(AmplifierStruct)
CONFSECTIONS_INSTANTIATE(DSPStruct)
CONFSECTIONS_INSTANTIATE(MicroStruct)
CONFSECTIONS_INSTANTIATE(WifiStruct)
CONFSECTIONS_INSTANTIATE(EthernetStruct)
CONFSECTIONS_INSTANTIATE(BluetoothStruct)
CONFSECTIONS_INSTANTIATE(PlayerStruct)
CONFSECTIONS_INSTANTIATE(OutputConfigurationSection)
CONFSECTIONS_INSTANTIATE(GroupsSection)
CONFSECTIONS_INSTANTIATE(FirSection)
CONFSECTIONS_INSTANTIATE(LabelsConfiguration)
CONFSECTIONS_INSTANTIATE(DevicePresetServiceStruct)
CONFSECTIONS_INSTANTIATE(SecurityConfiguration)
#undef CONFSECTIONS_INSTANTIATE

}  // namespace confsections
