/*
 * Turns the JSON text of a control file into faults and meter levels. The text is first decoded
 * into plain entries by the two Decode overloads, then each entry becomes a Fault with a real gRPC
 * status. The first error, in the JSON or in a code's name, fails the whole parse, so a caller
 * gets all of the file or none of it.
 */
#include "control.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <optional>

#include "basekit/format.h"
#include "basekit/text.h"
#include "jsontext/reader.h"

namespace simhal::internal {

namespace {

// The codes in number order, each without its underscores.
constexpr std::array<std::string_view, 17> kCodes{
    "ok",       "cancelled",         "unknown",         "invalidargument", "deadlineexceeded", "notfound",
    "alreadyexists", "permissiondenied", "resourceexhausted", "failedprecondition", "aborted", "outofrange",
    "unimplemented", "internal",        "unavailable",     "dataloss",        "unauthenticated",
};

struct FaultEntry {
  std::string code;
  std::string text;
  int delay_ms = 0;
  bool end_stream = false;
  int times = -1;
};

basekit::Result<void> Decode(const nlohmann::json& object, FaultEntry& entry) {
  jsontext::ObjectReader in(object);
  in.Read("code", entry.code).Read("text", entry.text).Read("delay_ms", entry.delay_ms);
  in.Read("end_stream", entry.end_stream).Read("times", entry.times);
  return in.Finish();
}

struct ControlDocument {
  std::map<std::string, FaultEntry> faults;
  std::map<std::string, std::map<std::string, float>> meters;
};

basekit::Result<void> Decode(const nlohmann::json& object, ControlDocument& document) {
  jsontext::ObjectReader in(object);
  in.Read("faults", document.faults).Read("meters", document.meters);
  return in.Finish();
}

}  // namespace

// Numbers are tried first: "14" gives UNAVAILABLE. A number outside 0 to 16 falls through to the
// names, matches none and fails there. Names are compared in lower case without underscores, so
// "NOT_FOUND" and "NotFound" both become "notfound".
basekit::Result<grpc::StatusCode> ParseStatusCode(std::string_view name) {
  if (auto number = basekit::ParseInt(name)) {
    if (*number >= 0 && *number < static_cast<std::int64_t>(kCodes.size())) return static_cast<grpc::StatusCode>(*number);
  }
  std::string folded;
  for (char c : basekit::ToLower(name)) {
    if (c != '_') folded += c;
  }
  if (folded == "canceled") folded = "cancelled";
  // The index found is the code itself, so the table must stay in number order without gaps.
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i] == folded) return static_cast<grpc::StatusCode>(i);
  }
  return basekit::Fail(basekit::Format("unknown status code %q", name));
}

basekit::Result<Control> ParseControl(std::string_view text) {
  ControlDocument document;
  if (auto decoded = jsontext::Unmarshal(text, document); !decoded) return basekit::Fail(decoded.error());
  Control control;
  for (const auto& [method, entry] : document.faults) {
    Fault fault;
    // Without a code the status stays OK and the text goes unused; such an entry can still delay a
    // call or end a stream.
    if (!entry.code.empty()) {
      auto code = ParseStatusCode(entry.code);
      if (!code) return basekit::Fail(code.error());
      fault.status = grpc::Status(*code, entry.text);
    }
    fault.delay = std::chrono::milliseconds(entry.delay_ms);
    fault.end_stream = entry.end_stream;
    fault.times = entry.times;
    control.faults[method] = fault;
  }
  for (const auto& [table, channels] : document.meters) {
    for (const auto& [channel, level] : channels) control.meters.push_back({table, channel, level});
  }
  return control;
}

}  // namespace simhal::internal
