#pragma once
// An accepted message of the shadow ("<prefix>/update/accepted"), as the session dispatches it: an
// acknowledgement of a report (`state.reported`), the cloud's desired state (`state.desired`), or,
// without `state`, the cloud's request for a full report.

#include <string>
#include <string_view>

namespace cloudlink {

struct AcceptedMessage {
  bool has_state = false;    // `state` is there and not null
  bool reported = false;     // `state.reported` is there
  bool desired = false;      // `state.desired` is there
  std::string desired_text;  // `state.desired` as compact JSON in the message's order, when it is there
};

// A payload that is not JSON, too deep, or not an object reads as a message without state.
AcceptedMessage ReadAccepted(std::string_view payload);

}  // namespace cloudlink
