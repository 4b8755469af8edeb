#include "confsections/section_writer.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "confsections/section_file.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {
namespace writer {

void Encode(jsontext::Writer& out, const SingleGroup& group) {
  out.BeginObject();
  out.Field("Name", group.Name);
  out.Field("Id", group.Id);
  out.Field("Volume", group.Volume);
  out.Field("Delay", group.Delay);
  out.Field("Channel", group.Channel);
  out.Field("Version", group.Version);
  out.Field("FilterMap", group.FilterMap, jsontext::Empty::kNull);
  out.Field("Slot", group.Slot);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, SingleGroup& group) {
  jsontext::ObjectReader in(object);
  in.Read("Name", group.Name)
      .Read("Id", group.Id)
      .Read("Volume", group.Volume)
      .Read("Delay", group.Delay)
      .Read("Channel", group.Channel)
      .Read("Version", group.Version)
      .Read("FilterMap", group.FilterMap)
      .Read("Slot", group.Slot);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const LabelsConfiguration& labels) {
  out.BeginObject();
  out.Field("input", labels.Input, jsontext::Empty::kNull);
  out.Field("output", labels.Output, jsontext::Empty::kNull);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, LabelsConfiguration& labels) {
  jsontext::ObjectReader in(object);
  in.Read("input", labels.Input).Read("output", labels.Output);
  return in.Finish();
}

}  // namespace writer

namespace {

using writer::Change;
using writer::ConfigurationSection;
using writer::Info;
using writer::OutConfSection;
using writer::Section;

struct Kind {
  std::string_view name;
  std::array<std::string_view, 10> sections;
};
const Kind kKinds[] = {
    {"configurationsection",
     {"dsp", "mqtt", "wifi", "micro", "player", "ethernet", "security", "amplifier", "bluetooth", "device-presets"}},
    {"firsection", {"fir"}},
    {"groupssection", {"groups"}},
    {"labelsection", {"labels"}},
    {"outconfsection", {"output-configuration"}},
};

// The permission bits of a section file: the section records' own table, so that a file holding a
// secret stays 0600 whoever writes it.
mode_t ModeOf(std::string_view file_name) {
  struct Entry {
    std::string_view name;
    unsigned mode;
  };
#define CONFSECTIONS_MODE(Section) Entry{SectionFile<Section>::kName, SectionFile<Section>::kMode}
  static constexpr Entry kModes[] = {
      CONFSECTIONS_MODE(AmplifierStruct),  CONFSECTIONS_MODE(DSPStruct),
      CONFSECTIONS_MODE(MicroStruct),      CONFSECTIONS_MODE(WifiStruct),
      CONFSECTIONS_MODE(EthernetStruct),   CONFSECTIONS_MODE(BluetoothStruct),
      CONFSECTIONS_MODE(PlayerStruct),     CONFSECTIONS_MODE(OutputConfigurationSection),
      CONFSECTIONS_MODE(confsections::GroupsSection),    CONFSECTIONS_MODE(FirSection),
      CONFSECTIONS_MODE(confsections::LabelsConfiguration), CONFSECTIONS_MODE(DevicePresetServiceStruct),
      CONFSECTIONS_MODE(SecurityConfiguration),
  };
#undef CONFSECTIONS_MODE
  for (const auto& entry : kModes) {
    if (entry.name == file_name) return entry.mode;
  }
  return 0666;
}

// The path with its last element in lower case; the folders stay as given, since another case
// names another folder.
std::string LowerFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + basekit::ToLower(path.substr(start));
}

const char* ChangeName(const Change& change) {
  switch (change.index()) {
    case 0: return "FIR filter";
    case 1: return "labels";
    case 2: return "group";
    default: return "entry change";
  }
}

basekit::Result<void> SetConfigurationSection(ConfigurationSection& section, const Info& info,
                                              const std::string& section_name) {
  if (!section.is_object() || !section.contains(info.Key)) {
    return basekit::Fail(basekit::Format("cannot find key '%s' in  %s configuration structure", info.Key, section_name));
  }
  section[info.Key] = info.ToSet;
  return {};
}

basekit::Result<void> SetFirSection(FirSection& section, const confsections::FirFilter& filter) {
  if (filter.Slot < 0 || filter.Slot > 7) return basekit::Fail(basekit::Format("error : invalid slot number %d", filter.Slot));
  if (filter.Slot >= static_cast<std::int64_t>(section.size())) {
    return basekit::Fail(basekit::Format("error : slot %d is beyond the %d entries of the section", filter.Slot,
                                         static_cast<int>(section.size())));
  }
  section[filter.Slot] = filter;
  return {};
}

basekit::Result<void> SetOutConfSection(OutConfSection& section, const Info& info) {
  auto channel = section.find(info.Channel);
  if (channel == section.end()) return basekit::Fail(basekit::Format("channel %s not found", info.Channel));
  auto key = channel->second.find(info.Key);
  if (key == channel->second.end()) {
    return basekit::Fail(basekit::Format("%s not found on channel %s", info.Key, info.Channel));
  }
  if (!info.ToSet.is_string()) {
    return basekit::Fail(basekit::Format("%s on channel %s takes a text value", info.Key, info.Channel));
  }
  key->second = info.ToSet.get<std::string>();
  return {};
}

void SetLabelsSection(writer::LabelsConfiguration& section, const writer::LabelsConfiguration& labels) {
  const auto update = [](std::map<std::string, std::string>& stored, const std::map<std::string, std::string>& given,
                         const std::string& name) {
    auto entry = stored.find(name);
    if (entry == stored.end()) return;
    auto label = given.find(name);
    entry->second = label == given.end() ? "" : label->second;
  };
  for (int n = 1; n <= 8; ++n) {
    const std::string name = basekit::Format("CHL00%d", n);
    update(section.Input, labels.Input, name);
    update(section.Output, labels.Output, name);
  }
}

basekit::Result<void> SetGroupSection(writer::GroupsSection& section, const writer::SingleGroup& group) {
  if (group.Slot != -1) {
    if (group.Slot < 0 || group.Slot >= static_cast<std::int32_t>(section.size())) {
      return basekit::Fail(basekit::Format("error : slot %d is beyond the %d entries of the section", group.Slot,
                                           static_cast<int>(section.size())));
    }
    section[group.Slot] = group;
    return {};
  }
  const auto same_id = std::find_if(section.begin(), section.end(), [&](const auto& g) { return g.Id == group.Id; });
  if (same_id != section.end()) {
    if (group.Name == "delete_" + group.Id) {
      *same_id = writer::SingleGroup{.FilterMap = std::vector<std::int64_t>(8, -1)};
    } else {
      *same_id = group;
    }
    return {};
  }
  const auto free = std::find_if(section.begin(), section.end(), [](const auto& g) { return g.Id.empty(); });
  if (free != section.end()) *free = group;
  return {};
}

}  // namespace

basekit::Result<std::string> ReturnSectionTypeFromSectionName(std::string_view name) {
  for (const auto& kind : kKinds) {
    for (const auto section : kind.sections) {
      if (!section.empty() && section == name) return std::string(kind.name);
    }
  }
  return basekit::Fail(basekit::Format("error , cannot find section type : invalid section name %s", name));
}

basekit::Result<Section> ReturnStructFromSectionType(std::string_view kind) {
  if (kind == "firsection") return Section(FirSection{});
  if (kind == "groupssection") return Section(writer::GroupsSection{});
  if (kind == "labelsection") return Section(writer::LabelsConfiguration{});
  if (kind == "outconfsection") return Section(OutConfSection{});
  if (kind == "configurationsection") return Section(nlohmann::json::object());
  return basekit::Fail(basekit::Format("error creating section : invalid type %s", kind));
}

basekit::Result<std::string> SectionWriterText(const Section& section) {
  jsontext::Writer out({.indent = jsontext::Indent::kCompact, .keys = jsontext::Keys::kSorted,
                        .numbers = jsontext::Numbers::kFloat64});
  std::visit([&out](const auto& value) { out.Put(value); }, section);
  return out.Finish();
}

ConfigurationWriter::Built ConfigurationWriter::Build(const std::string& path) {
  Built built{std::unique_ptr<ConfigurationWriter>(new ConfigurationWriter()), {}};
  built.error = built.writer->Init(path);
  return built;
}

basekit::Result<void> ConfigurationWriter::Init(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
    return basekit::Fail(basekit::Format("writer init error , file %s not exist", path));
  }
  file_path_ = LowerFileName(path);
  section_name_ = basekit::BaseNameAndTrimExtension(file_path_);
  auto kind = ReturnSectionTypeFromSectionName(section_name_);
  if (!kind) return std::unexpected(kind.error());
  section_type_ = *kind;
  auto bytes = basekit::ReadFile(file_path_);
  return InitSectionStr(bytes ? *bytes : std::string());
}

basekit::Result<void> ConfigurationWriter::InitSectionStr(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto empty = ReturnStructFromSectionType(section_type_);
  if (!empty) return std::unexpected(empty.error());
  section_ = std::move(*empty);
  auto parsed = jsontext::Parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  return std::visit(
      [&](auto& value) -> basekit::Result<void> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ConfigurationSection>) {
          if (parsed->is_null()) return {};
          if (!parsed->is_object()) return basekit::Fail("json: cannot decode " + std::string(parsed->type_name()) +
                                                         " into the section of " + section_name_);
          value = std::move(*parsed);
          return {};
        } else {
          return jsontext::DecodeInto(*parsed, value);
        }
      },
      section_);
}

basekit::Result<void> ConfigurationWriter::Apply(const Change& change) {
  const auto refuse = [&] {
    return basekit::Fail(basekit::Format("section type %s takes no %s", section_type_, ChangeName(change)));
  };
  if (section_type_ == "firsection") {
    const auto* filter = std::get_if<confsections::FirFilter>(&change);
    if (filter == nullptr) return refuse();
    return SetFirSection(std::get<FirSection>(section_), *filter);
  }
  if (section_type_ == "labelsection") {
    const auto* labels = std::get_if<writer::LabelsConfiguration>(&change);
    if (labels == nullptr) return refuse();
    SetLabelsSection(std::get<writer::LabelsConfiguration>(section_), *labels);
    return {};
  }
  if (section_type_ == "groupssection") {
    const auto* group = std::get_if<writer::SingleGroup>(&change);
    if (group == nullptr) return refuse();
    return SetGroupSection(std::get<writer::GroupsSection>(section_), *group);
  }
  const auto* info = std::get_if<Info>(&change);
  if (section_type_ == "outconfsection") {
    if (info == nullptr) return refuse();
    return SetOutConfSection(std::get<OutConfSection>(section_), *info);
  }
  if (section_type_ == "configurationsection") {
    if (info == nullptr) return refuse();
    return SetConfigurationSection(std::get<ConfigurationSection>(section_), *info, section_name_);
  }
  return basekit::Fail(basekit::Format("section type %s not valid ", section_type_));
}

basekit::Result<void> ConfigurationWriter::Write(const Change& change) {
  std::lock_guard lock(mutex_);
  if (auto applied = Apply(change); !applied) return applied;
  auto text = SectionWriterText(section_);
  if (!text) return std::unexpected(text.error());
  const auto slash = file_path_.rfind('/');
  return basekit::Write(file_path_, *text, ModeOf(slash == std::string::npos ? file_path_ : file_path_.substr(slash + 1)));
}

}  // namespace confsections
