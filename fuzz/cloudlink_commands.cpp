// The commands of the cloud's desired state as cloudlink reads them, on any text: each member of
// `commands` is sorted into acknowledgement, command with parameters and unreadable content, in the
// order of the text, and the start and acknowledgement documents built for it are JSON whose one
// command entry reads back as that name with those parameters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check.h"
#include "commands/documents.h"
#include "desired/readings.h"

namespace {

using cloudlink::CommandRequest;
using cloudlink::DesiredJson;

// The one command entry of a document the device publishes.
const nlohmann::json& OnlyEntry(const nlohmann::json& document, const std::string& name) {
  FUZZ_CHECK(document.is_object() && document.size() == 1);
  const nlohmann::json& commands = document.at("state").at("reported").at("commands");
  FUZZ_CHECK(commands.is_object() && commands.size() == 1 && commands.contains(name));
  return commands.at(name);
}

void CheckRequest(const CommandRequest& request, const DesiredJson& content) {
  using Kind = CommandRequest::Kind;
  const bool listed = content.is_object() && content.contains("parms") && content.at("parms").is_array();
  FUZZ_CHECK((request.kind == Kind::kAcknowledge) == content.is_null());
  FUZZ_CHECK((request.kind == Kind::kSchedule) == listed);
  FUZZ_CHECK(request.kind == Kind::kSchedule || request.parms.empty());
  if (listed) FUZZ_CHECK(request.parms.size() == content.at("parms").size());

  const auto start = nlohmann::json::parse(cloudlink::CommandDocument(request.name, {request.parms, 0}), nullptr, false);
  FUZZ_CHECK(!start.is_discarded());
  const nlohmann::json& entry = OnlyEntry(start, request.name);
  FUZZ_CHECK(entry.at("retval") == 0);
  FUZZ_CHECK(entry.at("parms").get<std::vector<std::string>>() == request.parms);
  const auto acknowledged = nlohmann::json::parse(cloudlink::AcknowledgementDocument(request.name), nullptr, false);
  FUZZ_CHECK(!acknowledged.is_discarded());
  FUZZ_CHECK(OnlyEntry(acknowledged, request.name).is_null());
}

}  // namespace

// Input: a desired state's text; the commands are those under `commands`, or the whole value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto desired = cloudlink::ParseDesired(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!desired) return 0;
  const DesiredJson* commands = cloudlink::At(*desired, {"commands"});
  if (!commands) commands = &*desired;
  const auto requests = cloudlink::DecodeCommands(*commands);
  if (!commands->is_object()) {
    FUZZ_CHECK(requests.empty());
    return 0;
  }
  FUZZ_CHECK(requests.size() == commands->size());
  std::size_t at = 0;
  for (const auto& [name, content] : commands->items()) {
    FUZZ_CHECK(requests[at].name == name);
    CheckRequest(requests[at], content);
    ++at;
  }
  return 0;
}
