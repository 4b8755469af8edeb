#pragma once
// The gateway's side of the NDI streamer, reached under the address key "NDI": its status with the
// sources it sees, reception on and off, and the connection to a source. The gateway keeps no
// state; a failed call gives its status text.

#include <memory>
#include <string>

#include "areas/ndi/records.h"
#include "basekit/error.h"

namespace serpiogate::ndi {

class NdiService {
 public:
  NdiService();
  ~NdiService();
  NdiService(const NdiService&) = delete;
  NdiService& operator=(const NdiService&) = delete;

  // Connects to the address of "NDI"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<NdiStatusResponse> GetStatus();
  basekit::Result<void> SetRunning(bool running);
  basekit::Result<void> Connect(const std::string& id);  // the identifier as given
  basekit::Result<void> Disconnect();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::ndi
