#pragma once
// The gateway's side of the SMB mount service: the share's settings, mounting and unmounting it, and
// whether it is mounted. The service keeps the settings and the credentials file and refuses a mount
// it cannot make; each operation is one call.

#include <memory>

#include "areas/systemhand/records.h"
#include "basekit/error.h"

namespace serpiogate::systemhand {

class SystemhandService {
 public:
  SystemhandService();
  ~SystemhandService();
  SystemhandService(const SystemhandService&) = delete;
  SystemhandService& operator=(const SystemhandService&) = delete;

  // Connects to the address of "SYSTEMHAND"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<SmbConfigurationResponse> GetSmbConfiguration();
  basekit::Result<void> SetSmbConfiguration(const SmbConfigurationDto& configuration);
  basekit::Result<void> SmbMount();
  basekit::Result<void> SmbUmount();
  basekit::Result<SmbStatusResponse> SmbStatus();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::systemhand
