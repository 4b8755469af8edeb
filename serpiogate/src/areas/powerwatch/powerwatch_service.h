#pragma once
// The gateway's side of the power manager: its auto-standby rule, one call each way. The power
// manager keeps the rule and refuses thresholds out of its ranges.

#include <memory>

#include "areas/powerwatch/records.h"
#include "basekit/error.h"

namespace serpiogate::powerwatch {

class PowerwatchService {
 public:
  PowerwatchService();
  ~PowerwatchService();
  PowerwatchService(const PowerwatchService&) = delete;
  PowerwatchService& operator=(const PowerwatchService&) = delete;

  // Connects to the address of "POWERWATCH"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<PowerwatchSettingsResponse> GetAutostandbyConfig();
  basekit::Result<void> SetAutostandbyConfig(const AutostandbyConfigDto& rule);

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::powerwatch
