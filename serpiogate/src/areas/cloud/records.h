#pragma once
// The cloud area's JSON records.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::cloud {

// A key that is absent or null leaves that setting alone.
struct CloudStatusDto {
  std::optional<std::int32_t> ReportInterval;
  std::optional<std::int32_t> StartupDelay;
};

struct CloudStatusResponse {
  std::string Website;
  std::int32_t ReportInterval = 0;  // seconds
  std::int32_t StartupDelay = 0;    // seconds
  bool Bootstrapped = false;
  bool Connected = false;
};

// The cloud link's traffic figures, the counters as JSON numbers.
struct CloudTelemetryResponse {
  std::string DateBegin;
  std::string DateEnd;
  std::int64_t SentMessages = 0;
  std::int64_t ReceivedMessages = 0;
  std::int64_t AverageSentMessageSize = 0;
  std::int64_t AverageReceivedMessageSize = 0;
  std::int64_t BootstrapAttempts = 0;
  std::int64_t ConnectionAttempts = 0;
};

void Encode(jsontext::Writer& out, const CloudStatusResponse& record);
void Encode(jsontext::Writer& out, const CloudTelemetryResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, CloudStatusDto& record);

// The records' schemas in the API description.
void DefineCloudRecords(Router& router);

}  // namespace serpiogate::cloud
