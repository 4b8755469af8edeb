#pragma once
// The gateway's side of the remote-control executor: the volume type, the aligned mode, the volume
// step and the DSP volume group of the USB remote. The executor keeps and saves the settings; the
// gateway keeps no state.

#include <cstdint>
#include <memory>
#include <vector>

#include "areas/keyactor/records.h"
#include "basekit/error.h"

namespace serpiogate::keyactor {

class KeyactorService {
 public:
  KeyactorService();
  ~KeyactorService();
  KeyactorService(const KeyactorService&) = delete;
  KeyactorService& operator=(const KeyactorService&) = delete;

  // Connects to the address of "KEYACTOR"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<bool> GetDongleStatus();
  basekit::Result<void> SetVolumeType(std::int32_t type);
  basekit::Result<std::int32_t> GetVolumeType();
  basekit::Result<std::vector<VolumeBlockInfoResponse>> GetAllDspVolumeBlock();
  basekit::Result<void> AddBlockToGroup(const VolumeBlockInfoDto& block);
  basekit::Result<std::vector<VolumeBlockInfoResponse>> GetGroup();
  basekit::Result<void> ResetGroup();
  basekit::Result<void> SetAlignedMode(bool aligned);
  basekit::Result<bool> GetAlignedMode();
  basekit::Result<void> SetVolumeOffsetDB(float offset);
  basekit::Result<float> GetVolumeOffsetDB();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::keyactor
