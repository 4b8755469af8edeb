/*
 * Moves the stories between memory and their JSON file, and makes task identifiers. Save and the
 * Load functions pass a whole Configuration to jsontext, and the Encode and Decode overloads below
 * handle one record type each, from the list of stories down to the action. The key names in an
 * Encode and its Decode must change together, or a saved file no longer reads back as it was.
 */
#include "src/model.h"

#include <nlohmann/json.hpp>

#include <uuid/uuid.h>

#include <cerrno>
#include <cstdio>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace timetabler {

void Encode(jsontext::Writer& out, const Action& a) {
  out.BeginObject();
  out.Field("Address", a.Address);
  // Without kBrackets the writer could choose another form for an empty list; the file is to hold
  // [].
  out.Field("Parameters", a.Parameters, jsontext::Empty::kBrackets);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Task& t) {
  out.BeginObject();
  out.Field("Id", t.Id);
  out.Field("At", t.At);
  out.Field("Action", t.Action);
  out.Field("Hosts", t.Hosts, jsontext::Empty::kBrackets);
  out.Field("Enabled", t.Enabled);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Story& s) {
  out.BeginObject();
  out.Field("Name", s.Name);
  out.Field("Every", s.Every);
  out.Field("What", s.What);
  out.Field("Tasks", s.Tasks, jsontext::Empty::kBrackets);
  out.Field("Enabled", s.Enabled);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Configuration& c) {
  out.BeginObject();
  out.Field("Stories", c.Stories, jsontext::Empty::kBrackets);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, Action& a) {
  jsontext::ObjectReader in(object);
  in.Read("Address", a.Address).Read("Parameters", a.Parameters);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Task& t) {
  jsontext::ObjectReader in(object);
  in.Read("Id", t.Id).Read("At", t.At).Read("Action", t.Action).Read("Hosts", t.Hosts).Read("Enabled", t.Enabled);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Story& s) {
  jsontext::ObjectReader in(object);
  in.Read("Name", s.Name).Read("Every", s.Every).Read("What", s.What).Read("Tasks", s.Tasks).Read("Enabled", s.Enabled);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Configuration& c) {
  jsontext::ObjectReader in(object);
  in.Read("Stories", c.Stories);
  return in.Finish();
}

// Leaves the file in place whatever is wrong with it, unlike LoadAtStart, and gives no partly
// filled configuration: a decoding error discards what was read so far.
basekit::Result<Configuration> LoadConfiguration(const std::string& path) {
  auto text = basekit::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  Configuration configuration;
  if (auto decoded = jsontext::Unmarshal(*text, configuration); !decoded) return std::unexpected(decoded.error());
  return configuration;
}

Configuration LoadAtStart(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) {
    // A file that cannot be read may still be sound, so it is not renamed, only reported.
    log.Error("cannot load configuration : %+v", text.error());
    return {};
  }
  Configuration configuration;
  if (auto decoded = jsontext::Unmarshal(*text, configuration); !decoded) {
    log.Error("cannot load configuration : %+v", decoded.error());
    // The new name is in the same directory, so the rename stays within one file system. An
    // earlier .corrupt file is replaced, which leaves just the latest one.
    const std::string aside = path + ".corrupt";
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      log.Error("cannot keep %s aside as %s : %s", path, aside, basekit::ErrnoText(errno));
    } else {
      log.Warning("the unreadable %s is kept as %s; starting without stories", path, aside);
    }
    return {};
  }
  return configuration;
}

basekit::Result<void> Save(const Configuration& configuration, const std::string& path) {
  auto text = jsontext::Marshal(configuration);
  // Encoding comes before any writing, so an encoding error leaves the file as it was.
  if (!text) return std::unexpected(text.error());
  return basekit::Write(path, *text);
}

basekit::Result<std::string> NewTaskId() {
  uuid_t id;
  uuid_generate_random(id);
  // 32 hexadecimal digits, 4 hyphens and the closing NUL make 37.
  char text[37] = {};
  uuid_unparse_lower(id, text);
  return std::string(text);
}

}  // namespace timetabler
