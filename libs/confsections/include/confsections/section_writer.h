#pragma once
// The section writer: one section file of the configuration folder held in memory and changed one
// entry at a time; after each change the whole section is written back, atomically and with the
// file's permission bits (wifi.json 0600). The section's kind follows from the file name:
//
//   auto writer = confsections::ConfigurationWriter::New("/etc/vantrel/configurations/wifi.json");
//   writer->Write(confsections::writer::Info{.Key = "power", .ToSet = true});
//
// The file is read once, when the writer is built; a later change by another program is overwritten
// by the next Write. Readers that may run beside a Write use Read(), which holds the writer's lock.
//
// This header includes the whole JSON library: an entry change carries any JSON value.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "basekit/error.h"
#include "confsections/fir.h"

namespace confsections {
namespace writer {

// The writer's own records, in the forms its files have (keys as written, in this order).
struct SingleGroup {
  std::string Name = {};                      // "Name"; "delete_" + Id clears the group's entry
  std::string Id = {};                        // "Id"; empty in a free entry
  float Volume = 0;                           // "Volume"
  std::int32_t Delay = 0;                     // "Delay"
  std::string Channel = {};                   // "Channel"
  std::string Version = {};                   // "Version"
  std::vector<std::int64_t> FilterMap = {};   // "FilterMap": null when empty
  std::int32_t Slot = 0;                      // "Slot"; -1 places the group by its Id

  bool operator==(const SingleGroup&) const = default;
};
using GroupsSection = std::vector<SingleGroup>;

struct LabelsConfiguration {
  std::map<std::string, std::string> Input = {};   // "input": channel name to label
  std::map<std::string, std::string> Output = {};  // "output"

  bool operator==(const LabelsConfiguration&) const = default;
};

using FirSection = confsections::FirSection;            // "tapsNumber", "taps", "name", "Slot"
using ConfigurationSection = nlohmann::json;              // an object: key to any value
using OutConfChannel = std::map<std::string, std::string>;
using OutConfSection = std::map<std::string, OutConfChannel>;

// One entry change of a generic or output-configuration section.
struct Info {
  std::string SubSection = {};
  std::string Channel = {};
  std::int64_t GroupID = 0;
  std::string Key = {};
  nlohmann::json ToSet = nullptr;
};

using Section = std::variant<ConfigurationSection, FirSection, GroupsSection, LabelsConfiguration, OutConfSection>;
// What Write takes: a FIR filter, labels, a group, or an entry change.
using Change = std::variant<confsections::FirFilter, LabelsConfiguration, SingleGroup, Info>;

void Encode(jsontext::Writer& out, const SingleGroup& group);
basekit::Result<void> Decode(const nlohmann::json& object, SingleGroup& group);
void Encode(jsontext::Writer& out, const LabelsConfiguration& labels);
basekit::Result<void> Decode(const nlohmann::json& object, LabelsConfiguration& labels);

}  // namespace writer

// The kind of a section name: "configurationsection", "firsection", "groupssection", "labelsection"
// or "outconfsection"; "error , cannot find section type : invalid section name <name>" otherwise.
basekit::Result<std::string> ReturnSectionTypeFromSectionName(std::string_view name);
// The empty section of a kind; "error creating section : invalid type <kind>" otherwise.
basekit::Result<writer::Section> ReturnStructFromSectionType(std::string_view kind);
// The section as its file holds it: compact, keys of maps and generic values in byte order, numbers
// of generic values as float64 in their shortest form, <, > and & escaped.
basekit::Result<std::string> SectionWriterText(const writer::Section& section);

class ConfigurationWriter {
 public:
  // The writer of the file at `path`, which must exist ("writer init error , file <path> not
  // exist"). The file name is taken in lower case, the folders as given. The writer comes back with
  // the error of a file that is empty or does not decode: its section is then empty, or holds what
  // did decode.
  struct Built {
    std::unique_ptr<ConfigurationWriter> writer;
    basekit::Result<void> error;
  };
  static Built Build(const std::string& path);

  const std::string& FilePath() const { return file_path_; }
  const std::string& SectionName() const { return section_name_; }
  const std::string& SectionType() const { return section_type_; }

  // The section itself; see Read for readers beside a Write.
  const writer::Section& GetSection() const { return section_; }
  // Runs `read` on the section under the writer's lock.
  template <class F>
  auto Read(F&& read) const {
    std::lock_guard lock(mutex_);
    return read(section_);
  }

  // Makes the change on the section and writes the whole section to the file. A refused change
  // writes nothing; a failed file write keeps the change in memory.
  basekit::Result<void> Write(const writer::Change& change);

 private:
  ConfigurationWriter() = default;
  basekit::Result<void> Init(const std::string& path);
  basekit::Result<void> InitSectionStr(std::string_view bytes);
  basekit::Result<void> Apply(const writer::Change& change);

  mutable std::mutex mutex_;
  std::string file_path_;
  std::string section_name_;
  std::string section_type_;
  writer::Section section_;
};

}  // namespace confsections
