#pragma once
// The MQTT message figures: how many messages went out and came in, with a running size figure of
// each, kept in the telemetry file after every change while the telemetry switch is on.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "basekit/clock.h"

namespace jsontext {
class Writer;
}

namespace cloudlink {

inline constexpr std::string_view kTelemetryPath = "/data/cloud-telemetry.json";

// The process-wide telemetry switch, off until the command line turns it on.
void SetTelemetryEnabled(bool enabled);
bool TelemetryEnabled();

// A time as the figures show it: local date and time with up to nine fraction digits (trailing
// zeros dropped), the numeric zone offset and the zone's abbreviation, then " m=" and the signed
// seconds since the process started, with nine decimals:
//   "2026-12-31 13:05:07.5 +0100 CET m=+12.000000001"
std::string TimeText(std::chrono::system_clock::time_point wall, std::chrono::nanoseconds since_start);

struct TelemetryFigures {
  std::string DateBegin = {};
  std::string DateEnd = {};
  std::int64_t SentMessages = 0;
  std::int64_t ReceivedMessages = 0;
  std::int64_t AverageSentMessageSize = 0;
  std::int64_t AverageReceivedMessageSize = 0;
  std::int64_t BootstrapAttempts = 0;
  std::int64_t ConnectionAttempts = 0;
};

void Encode(jsontext::Writer& out, const TelemetryFigures& figures);

class Statistics {
 public:
  // Both dates now, every count 0. The name is not kept.
  Statistics(std::string_view name, const basekit::Clock& clock, std::string path = std::string(kTelemetryPath));

  // One message of `size` payload bytes. Each new message weighs one half of the size figure:
  // figure = (size + figure) / 2, the fraction dropped; the first message sets it.
  void OnMessageSent(std::int64_t size);
  void OnMessageReceived(std::int64_t size);
  void OnBootstrap();
  void OnConnection();

  // Writes the file while the switch is on; errors are ignored.
  void Save();

  TelemetryFigures Figures() const;

 private:
  std::string Now() const;
  void SaveLocked() const;

  const basekit::Clock& clock_;
  const std::string path_;
  mutable std::mutex mutex_;  // the figures and their save, so no count is lost and saves never interleave
  TelemetryFigures figures_;
};

}  // namespace cloudlink
