#pragma once
// The composite configuration document: one JSON object holding every section by its name, kept in
// memory for GetConfiguration and saved to one file after each change.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace basekit {
class Logger;
}

namespace confhub {

inline constexpr std::string_view kCompositeLocation = "/etc/vantrel/configuration.json";

// A section's value in the composite document: its text written compactly with the keys of every
// object in byte order when it is a JSON object or array, else null (a bare value, or text that does
// not parse; the latter logs "Cannot unmarshal section <name> : <error>").
std::string SectionValue(std::string_view name, std::string_view text, basekit::Logger& log);

class MainConfiguration {
 public:
  MainConfiguration(std::string location, basekit::Logger& log) : location_(std::move(location)), log_(log) {}

  // Sets the section's key to its value, where the key stands or appended at the end when it is new.
  void Compose(const std::string& name, std::string_view text);

  // Writes the whole document to its file. A failed save is logged "Cannot save updated main into
  // <location> : <error>"; the document in memory stays as it is. Called by one task at a time.
  void Save();

  // The whole document text: "{}" before the first section.
  std::string Data() const;

  const std::string& Location() const { return location_; }

 private:
  const std::string location_;
  basekit::Logger& log_;
  mutable std::mutex mu_;  // guards the document while it is composed, saved and read
  std::vector<std::pair<std::string, std::string>> sections_;  // name and value text, in first-composed order
  std::string data_ = "{}";
};

}  // namespace confhub
