#include "shadow/accepted.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"

namespace cloudlink {

AcceptedMessage ReadAccepted(std::string_view payload) {
  AcceptedMessage accepted;
  const nlohmann::json message = jsontext::Parse(payload).value_or(nlohmann::json());
  if (!message.is_object()) return accepted;
  const auto state = message.find("state");
  if (state == message.end() || state->is_null()) return accepted;
  accepted.has_state = true;
  if (!state->is_object()) return accepted;
  accepted.reported = state->contains("reported");
  const auto desired = state->find("desired");
  if (desired == state->end()) return accepted;
  accepted.desired = true;
  // The members in the message's order, which decides the order of the commands. The text parsed
  // above, so it parses here too, to the same members.
  const auto ordered = nlohmann::ordered_json::parse(payload, nullptr, false);
  const auto ordered_state = ordered.is_object() ? ordered.find("state") : ordered.end();
  if (ordered_state != ordered.end() && ordered_state->is_object() && ordered_state->contains("desired")) {
    accepted.desired_text = (*ordered_state)["desired"].dump();
  } else {
    accepted.desired_text = desired->dump();
  }
  return accepted;
}

}  // namespace cloudlink
