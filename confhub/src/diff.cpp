#include "src/diff.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "jsontext/writer.h"
#include "src/secret.h"

namespace confhub {
namespace {

enum class Kind { kNone, kObject, kArray, kString, kNumber, kBoolean };

// null has no kind, and the three number types of the parser are one kind: a number.
Kind KindOf(const nlohmann::json& value) {
  if (value.is_object()) return Kind::kObject;
  if (value.is_array()) return Kind::kArray;
  if (value.is_string()) return Kind::kString;
  if (value.is_number()) return Kind::kNumber;
  if (value.is_boolean()) return Kind::kBoolean;
  return Kind::kNone;
}

std::shared_ptr<const nlohmann::json> Keep(const nlohmann::json& value) {
  if (value.is_null()) return nullptr;
  return std::make_shared<const nlohmann::json>(value);
}

// Numbers are compared as the double-precision reals that section files hold, so 1 equals 1.0.
bool DeeplyEqual(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !DeeplyEqual(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!DeeplyEqual(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

void CompareAt(const nlohmann::json& before, const nlohmann::json& after, const std::string& path,
               std::vector<Operation>& out) {
  if (DeeplyEqual(before, after)) return;
  const Kind kind = KindOf(before);
  if (kind == Kind::kNone || kind != KindOf(after)) {
    out.push_back({path.empty() ? "add" : "replace", path, Keep(before), Keep(after)});
    return;
  }
  if (kind == Kind::kObject) {
    // nlohmann::json keeps object keys in byte order; the union of both, each once, stays in it.
    std::set<std::string> keys;
    for (auto it = before.begin(); it != before.end(); ++it) keys.insert(it.key());
    for (auto it = after.begin(); it != after.end(); ++it) keys.insert(it.key());
    for (const std::string& key : keys) {
      const std::string below = path + "/" + EscapePointerKey(key);
      const auto old_member = before.find(key);
      const auto new_member = after.find(key);
      if (old_member != before.end() && new_member != after.end()) {
        CompareAt(*old_member, *new_member, below, out);
      } else if (old_member != before.end()) {
        out.push_back({"remove", below, Keep(*old_member), nullptr});
      } else {
        out.push_back({"add", below, nullptr, Keep(*new_member)});
      }
    }
    return;
  }
  if (kind == Kind::kArray) {
    const std::size_t common = std::min(before.size(), after.size());
    // Removing element n over and over takes away the tail one element at a time.
    for (std::size_t i = common; i < before.size(); ++i) {
      out.push_back({"remove", path + "/" + std::to_string(common), Keep(before[i]), nullptr});
    }
    for (std::size_t i = 0; i < common; ++i) CompareAt(before[i], after[i], path + "/" + std::to_string(i), out);
    for (std::size_t i = common; i < after.size(); ++i) {
      out.push_back({"add", path + "/-", nullptr, Keep(after[i])});
    }
    return;
  }
  out.push_back({"replace", path, Keep(before), Keep(after)});
}

}  // namespace

std::vector<Operation> Compare(const nlohmann::json& before, const nlohmann::json& after) {
  std::vector<Operation> out;
  CompareAt(before, after, "", out);
  return out;
}

std::string EscapePointerKey(const std::string& key) {
  std::string escaped;
  escaped.reserve(key.size());
  for (const char c : key) {
    if (c == '~') {
      escaped += "~0";
    } else if (c == '/') {
      escaped += "~1";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string PatchText(const Operation& operation, bool hide_value) {
  jsontext::Writer out;
  out.BeginObject();
  out.Field("op", operation.kind);
  out.Field("path", operation.path);
  if (operation.new_value) {
    out.Key("value");
    if (hide_value) {
      out.String("");
    } else {
      out.Json(WithoutSecrets(*operation.new_value));
    }
  }
  out.EndObject();
  // Values parsed from a file always have a JSON form, so the writer cannot fail here.
  return out.Finish().value_or("");
}

}  // namespace confhub
