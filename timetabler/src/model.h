#pragma once
// The scheduler's records: stories (named recurrences) that own their tasks (an OSC action sent to
// hosts at a time of day), and their file, timetabler.json, written whole and compact after every
// change. Empty lists are written as [] and read back from [] or null.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace jsontext {
class Writer;
}

namespace timetabler {

struct Action {
  std::string Address;
  std::vector<std::string> Parameters;
  bool operator==(const Action&) const = default;
};

struct Task {
  std::string Id;
  std::string At;
  ::timetabler::Action Action;
  std::vector<std::string> Hosts;
  bool Enabled = false;
  bool operator==(const Task&) const = default;
};

struct Story {
  std::string Name;
  std::int32_t Every = 0;
  std::string What;
  std::vector<Task> Tasks;
  bool Enabled = false;
  bool operator==(const Story&) const = default;
};

struct Configuration {
  std::vector<Story> Stories;
  bool operator==(const Configuration&) const = default;
};

void Encode(jsontext::Writer& out, const Action& action);
void Encode(jsontext::Writer& out, const Task& task);
void Encode(jsontext::Writer& out, const Story& story);
void Encode(jsontext::Writer& out, const Configuration& configuration);
basekit::Result<void> Decode(const nlohmann::json& object, Action& action);
basekit::Result<void> Decode(const nlohmann::json& object, Task& task);
basekit::Result<void> Decode(const nlohmann::json& object, Story& story);
basekit::Result<void> Decode(const nlohmann::json& object, Configuration& configuration);

// Reads and parses the whole file; a read, parse or type error is returned.
basekit::Result<Configuration> LoadConfiguration(const std::string& path);
// The stories at start: an empty list when the file cannot be read ("cannot load configuration :
// %+v" at error level); a file that does not parse or decode is kept aside as <path>.corrupt, so
// that the next change cannot write an empty list over it.
Configuration LoadAtStart(const std::string& path, basekit::Logger& log);
// Writes the whole configuration, compact, with basekit's atomic Write.
basekit::Result<void> Save(const Configuration& configuration, const std::string& path);

// A random version-4 UUID in its 36-character lower-case form.
basekit::Result<std::string> NewTaskId();

}  // namespace timetabler
