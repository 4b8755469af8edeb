#pragma once
// The gateway's side of the software update daemon, reached under the address key "UPKEEPER":
// versions, over-the-air and USB updates, the download of an update, firmware installs and the
// update server's state. Every call goes without deadline (an update or a download may take its
// time); a failed call gives its status text. The gateway keeps no update state of its own.

#include <memory>
#include <string>

#include "areas/mender/records.h"
#include "basekit/error.h"
#include "upkeeper.pb.h"

namespace serpiogate::mender {

class UpkeeperService {
 public:
  UpkeeperService();
  ~UpkeeperService();
  UpkeeperService(const UpkeeperService&) = delete;
  UpkeeperService& operator=(const UpkeeperService&) = delete;

  // Connects to the address of "UPKEEPER"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<void> DoUpdate();
  basekit::Result<SystemVersionResponse> CurrentVersion();
  basekit::Result<SystemVersionResponse> NextVersion();
  basekit::Result<bool> CheckUpdateViaUSB();
  basekit::Result<void> DoUpdateViaUSB();
  basekit::Result<bool> IsUpdating();
  basekit::Result<std::int32_t> DeploySize();
  basekit::Result<upkeeperproto::StringResponse> ArtifactProvides();
  basekit::Result<void> DeployDownload();
  basekit::Result<bool> IsDeployDownloaded();
  basekit::Result<void> AbortDeployDownload();
  basekit::Result<void> InstallLatestFirmware();
  // The versions are passed on as they are; the software's version is left empty.
  basekit::Result<void> InstallFirmware(const std::string& micro, const std::string& dsp);
  basekit::Result<bool> IsAuthenticated();
  basekit::Result<upkeeperproto::EmptyMessage> SendInventory();
  basekit::Result<upkeeperproto::TokenResponse> GetDeviceToken();
  basekit::Result<upkeeperproto::StringResponse> GetServerDomain();

  // The server's domain, the device token, the authentication, the installed versions and the
  // update flag, asked in this order; a failed call leaves its values at zero.
  MenderStatusResponse GetMender_v2();
  // The next version (its failure fails) and the download's size (its failure gives 0).
  basekit::Result<VersionSizeResponse> GetMenderOta_v2();
  // Whether the USB drive holds an update (its failure fails) and then what it provides ("Unknown"
  // when that cannot be read); the size is always 0.
  basekit::Result<VersionSizeResponse> GetMenderUsb_v2();
  // The given versions when both are set, else the latest firmware.
  basekit::Result<void> PutFirmware_v2(const FirmwareInstallDto& firmware);

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::mender
