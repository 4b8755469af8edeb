#include "src/composite.h"

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "src/sections.h"

namespace confhub {
namespace {

// The composite holds the pass phrases, PINs and password hashes of the sections, so only its owner
// may read it, like the credential files it copies them from.
constexpr mode_t kCompositeMode = 0600;

std::string_view KindName(const nlohmann::json& value) {
  if (value.is_string()) return "string";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "bool";
  return "null";
}

}  // namespace

std::string SectionValue(std::string_view name, std::string_view text, basekit::Logger& log) {
  auto parsed = jsontext::Parse(text);
  if (parsed && !parsed->is_object() && !parsed->is_array()) {
    parsed = basekit::Fail(basekit::Format("json: cannot unmarshal %s into value of type array", KindName(*parsed)));
  }
  if (!parsed) {
    log.Error("Cannot unmarshal section %s : %+v", name, parsed.error());
    return "null";
  }
  auto value = jsontext::Marshal(*parsed);  // compact, keys sorted
  return value ? *value : "null";
}

void MainConfiguration::Compose(const std::string& name, std::string_view text) {
  std::string value = SectionValue(name, text, log_);
  std::lock_guard lock(mu_);
  bool found = false;
  for (auto& [key, stored] : sections_) {
    if (key == name) {
      stored = std::move(value);
      found = true;
      break;
    }
  }
  if (!found) sections_.emplace_back(name, std::move(value));

  std::string data = "{";
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) data += ',';
    data += jsontext::Marshal(sections_[i].first).value_or("\"\"");
    data += ':';
    data += sections_[i].second;
  }
  data += '}';
  data_ = std::move(data);
}

void MainConfiguration::Save() {
  // Written from a copy: GetConfiguration need not wait for the file to reach the storage.
  const std::string data = Data();
  if (auto saved = basekit::Write(location_, data, kCompositeMode); !saved) {
    log_.Error("Cannot save updated main into %s : %+v", location_, saved.error());
  }
}

std::string MainConfiguration::Data() const {
  std::lock_guard lock(mu_);
  return data_;
}

}  // namespace confhub
