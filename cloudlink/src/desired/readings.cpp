#include "desired/readings.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace cloudlink {

basekit::Result<DesiredJson> ParseDesired(std::string_view text) {
  const auto within_depth = [](int depth, DesiredJson::parse_event_t, DesiredJson&) {
    return depth <= jsontext::kMaxDepth;
  };
  DesiredJson parsed = DesiredJson::parse(text, within_depth, false);
  if (parsed.is_discarded()) return basekit::Fail("json: the desired state is not JSON");
  return parsed;
}

const DesiredJson* At(const DesiredJson& root, std::initializer_list<const char*> path) {
  const DesiredJson* at = &root;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

bool ReadBool(const DesiredJson& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True";
  }
  return false;
}

std::int64_t ReadInt(const DesiredJson& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (std::isnan(number)) return 0;
    constexpr double kLimit = 9223372036854775807.0;
    if (number >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (number <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return number;
  }
  return 0;
}

double ReadNumber(const DesiredJson& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(number)) {
      return number;
    }
  }
  return 0;
}

std::string ReadText(const DesiredJson& value) {
  if (value.is_string()) return value.get<std::string>();
  return jsontext::Marshal(value, {.keys = jsontext::Keys::kInsertion}).value_or(value.dump());
}

std::vector<CommandRequest> DecodeCommands(const DesiredJson& commands) {
  std::vector<CommandRequest> requests;
  if (!commands.is_object()) return requests;
  for (const auto& [name, content] : commands.items()) {
    CommandRequest request{.name = name};
    const DesiredJson* parms = At(content, {"parms"});
    if (content.is_null()) {
      request.kind = CommandRequest::Kind::kAcknowledge;
    } else if (parms && parms->is_array()) {
      request.kind = CommandRequest::Kind::kSchedule;
      for (const DesiredJson& parm : *parms) request.parms.push_back(ReadText(parm));
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace cloudlink
