#pragma once
// The gateway's side of the cloud link, reached under the address key "CLOUDLINK": its state, its
// two settings (checked by the cloud link, not here) and its traffic figures. The gateway keeps no
// state; a failed call gives its status text.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "areas/cloud/records.h"
#include "basekit/error.h"

namespace serpiogate::cloud {

class CloudlinkService {
 public:
  CloudlinkService();
  ~CloudlinkService();
  CloudlinkService(const CloudlinkService&) = delete;
  CloudlinkService& operator=(const CloudlinkService&) = delete;

  // Connects to the address of "CLOUDLINK"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<std::string> WebsiteAddress();
  basekit::Result<std::int32_t> GetStartupDelay();
  basekit::Result<void> SetStartupDelay(std::int32_t seconds);
  basekit::Result<std::int32_t> GetReportInterval();
  basekit::Result<void> SetReportInterval(std::int32_t seconds);
  basekit::Result<bool> IsBootstrapped();
  basekit::Result<bool> IsConnected();
  // The figures in the generic form of the contract's JSON mapping (counters as texts).
  basekit::Result<nlohmann::json> GetTelemetryValue();
  basekit::Result<CloudTelemetryResponse> GetTelemetry();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::cloud
