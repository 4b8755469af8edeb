#pragma once
// What the cloud link's own service needs of the MQTT client, once a bootstrap has built one.

#include "basekit/error.h"
#include "telemetry/statistics.h"

namespace cloudlink {

class CloudClient {
 public:
  virtual ~CloudClient() = default;
  // The MQTT session is up.
  virtual bool IsConnected() const = 0;
  // The message figures since the client was built.
  virtual TelemetryFigures Telemetry() const = 0;
  // One full state report, every value sent whether changed or not.
  virtual void SendFullReport() = 0;
  // Starts the MQTT session; the client goes on retrying by itself after a failure.
  virtual basekit::Result<void> Connect() = 0;
};

}  // namespace cloudlink
