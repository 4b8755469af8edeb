#include "areas/mender/upkeeper_controller.h"

#include <string>

#include "areas/mender/image_upload.h"
#include "areas/proto_answers.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "basekit/logger.h"
#include "frame/answers.h"
#include "frame/values.h"
#include "webserve/router.h"

namespace serpiogate::mender {
namespace {

using namespace route_calls;
using namespace route_docs;
using proto_answers::Direct;

}  // namespace

UpkeeperController::UpkeeperController(const BoardPaths& board) : image_(ImagePath(board.data)) {}

basekit::Result<void> UpkeeperController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  // An upload cut short by the end of the process leaves its temporary file.
  if (auto removed = RemoveUploadLeftovers(image_); !removed) {
    router.Log().Warning("Cannot remove the temporary files of unfinished uploads: %v", removed.error());
  }
  DefineMenderRecords(router);
  UpkeeperService& service = service_;
  const CallsOf of(service);
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));

  // The legacy routes start actions with GET.
  Register(root, {
      {"GET", "/do-update", of(&UpkeeperService::DoUpdate), Put("Starts the update from the downloaded image", {})},
      {"GET", "/current-version", of(&UpkeeperService::CurrentVersion),
       Get("The installed versions", {}, "data.SystemVersionResponse")},
      {"GET", "/next-version", of(&UpkeeperService::NextVersion),
       Get("The versions on offer", {}, "data.SystemVersionResponse")},
      {"GET", "/check-usb-update", of.As<CanUpdateResponse>(&UpkeeperService::CheckUpdateViaUSB),
       Get("Whether the USB drive holds an update", {}, "data.CanUpdateResponse")},
      {"GET", "/do-usb-update", of(&UpkeeperService::DoUpdateViaUSB), Put("Starts the update from the USB drive", {})},
      {"GET", "/is-updating", of.As<BooleanResponse>(&UpkeeperService::IsUpdating),
       Get("Whether an update is being installed", {}, "data.BooleanResponse")},
      {"GET", "/deploy/size", of.As<DownloadInfoResponse>(&UpkeeperService::DeploySize),
       Get("The size of the update on offer", {}, "data.DownloadInfoResponse")},
      {"GET", "/usb/provides", Direct([&service] { return service.ArtifactProvides(); }),
       Get("What the update on the USB drive provides", {}, "upkeeperproto.StringResponse")},
      {"GET", "/deploy/download", of(&UpkeeperService::DeployDownload),
       Put("Starts the download of the update on offer", {})},
      {"GET", "/deploy/is-downloaded", of.As<CanUpdateResponse>(&UpkeeperService::IsDeployDownloaded),
       Get("Whether the update on offer is downloaded", {}, "data.CanUpdateResponse")},
      {"GET", "/deploy/abort-download", of(&UpkeeperService::AbortDeployDownload),
       Put("Stops the download and deletes what it fetched", {})},
      {"PUT", "/firmware/install-latest", of(&UpkeeperService::InstallLatestFirmware),
       Long(Put("Installs the latest microcontroller and DSP firmware", {}))},
      {"PUT", "/firmware/install/:micro/:dsp",
       of(&UpkeeperService::InstallFirmware, PathText("micro"), PathText("dsp")),
       Long(Put("Installs these microcontroller and DSP firmware versions",
                {Path("micro", "the microcontroller's version"), Path("dsp", "the DSP's version")}))},
      {"GET", "/server/is-authenticated", of.As<CanUpdateResponse>(&UpkeeperService::IsAuthenticated),
       Get("Whether the device is authenticated at the update server", {}, "data.CanUpdateResponse")},
      {"GET", "/server/send-inventory", Direct([&service] { return service.SendInventory(); }),
       Get("Sends the device's inventory to the update server", {}, "upkeeperproto.EmptyMessage")},
      {"GET", "/server/token", Direct([&service] { return service.GetDeviceToken(); }),
       Get("The device's token at the update server", {}, "upkeeperproto.TokenResponse")},
      {"GET", "/server/domain", Direct([&service] { return service.GetServerDomain(); }),
       Get("The update server's domain", {}, "upkeeperproto.StringResponse")},
  });

  Register(v2, {
      {"GET", "", [&service](Context& c) { Reply(c, service.GetMender_v2()); },
       Get("The update server's state and the installed versions; what the daemon cannot tell is left empty", {},
           "data.MenderStatusResponse")},
      {"PUT", "",
       [&service](Context& c) {
         if (auto sent = service.SendInventory(); !sent) return InternalError(c, sent.error());
         Ok(c);
       },
       Put("Sends the device's inventory to the update server", {})},
      {"GET", "/ota", of(&UpkeeperService::GetMenderOta_v2),
       Get("The version on offer and its size (0 when unknown)", {}, "data.VersionSizeResponse")},
      {"PUT", "/ota", of(&UpkeeperService::DoUpdate), Put("Starts the update from the downloaded image", {})},
      {"GET", "/usb", of(&UpkeeperService::GetMenderUsb_v2),
       Get("The update on the USB drive: empty when there is none, \"Unknown\" when it cannot be described", {},
           "data.VersionSizeResponse")},
      {"PUT", "/usb", of(&UpkeeperService::DoUpdateViaUSB), Put("Starts the update from the USB drive", {})},
      {"GET", "/download", of.As<BooleanResponse>(&UpkeeperService::IsDeployDownloaded),
       Get("Whether the update on offer is downloaded", {}, "data.BooleanResponse")},
      {"POST", "/download", of(&UpkeeperService::DeployDownload), Put("Starts the download of the update on offer", {})},
      {"DELETE", "/download", of(&UpkeeperService::AbortDeployDownload),
       Put("Stops the download and deletes what it fetched", {})},
      {"PUT", "/firmware", of(&UpkeeperService::PutFirmware_v2, Body<FirmwareInstallDto>()),
       Long(WithBody(Put("Installs these firmware versions when both are given, else the latest", {}),
                     "data.FirmwareInstallDto"))},
      {"POST", "/upload", [image = image_](Context& c) { PostUpload_v2(c, image); },
       Long(Operation{.summary = "Stores an update image for the update daemon",
                 .description = "The parts named \"file\" of the multipart body, one after the other, become the "
                                "image; it replaces the stored one only once the whole body has arrived. A body that is not "
                                "multipart or has no such part is refused (400).",
                 .params = {{.name = "file", .in = "formData", .type = "file", .description = "the image",
                             .required = true}},
                 .responses = {kEmpty, kBad, kFailed},
                 .consumes = {"multipart/form-data", "multipart/mixed"}})},
  });
  return {};
}

}  // namespace serpiogate::mender
