// The cloud's messages as cloudlink decodes them, on any payload. An accepted message is sorted into
// acknowledgement, desired state and full-report request; the desired text it hands on is JSON. The
// shadow document decoder reads any text, and what it decoded is written, read back to the same
// state and written to the same bytes. Rejected and get messages are only logged: the line holds the
// payload whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "basekit/logger.h"
#include "check.h"
#include "jsontext/reader.h"
#include "shadow/accepted.h"
#include "shadow/document.h"

namespace {

basekit::Logger& Quiet() {
  static basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  return log;
}

void Accepted(std::string_view payload) {
  const cloudlink::AcceptedMessage message = cloudlink::ReadAccepted(payload);
  FUZZ_CHECK(message.has_state || (!message.reported && !message.desired));
  FUZZ_CHECK(message.desired || message.desired_text.empty());
  if (message.desired) FUZZ_CHECK(jsontext::Parse(message.desired_text).has_value());

  cloudlink::State state;
  if (!cloudlink::FromJSON(payload, state, Quiet())) return;
  const auto written = cloudlink::Marshal(state, Quiet());
  FUZZ_CHECK(written.has_value());
  cloudlink::State reread;
  FUZZ_CHECK(cloudlink::FromJSON(*written, reread, Quiet()).has_value());
  FUZZ_CHECK(reread == state);
  const auto again = cloudlink::Marshal(reread, Quiet());
  FUZZ_CHECK(again.has_value() && *again == *written);
}

void Logged(std::string_view format, std::string_view payload) {
  std::string line;
  basekit::Logger log(basekit::LogStyle::kLeveled, [&](std::string_view text) { line = text; });
  log.SetLevel(basekit::LogLevel::kDebug);
  log.Debug(format, std::string(payload));
  FUZZ_CHECK(line.find(payload) != std::string::npos);
}

}  // namespace

// Input: a byte that chooses the topic (accepted, rejected, get), then the payload.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Accepted(payload);
      break;
    case 1:
      Logged("Rejected message : %s", payload);
      break;
    default:
      Logged("Received message on topic %s", payload);
      break;
  }
  return 0;
}
