#pragma once
// The system area (key "system"): the composite configuration document, file downloads from the
// data partition, the clock, the time zone, the NTP servers, the uptime and the reboot, and every
// notification of the configuration hub relayed to browsers on /system/ws/notification.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "areas/system/system_service.h"
#include "frame/board_paths.h"
#include "frame/controller.h"
#include "webserve/static_files.h"

namespace serpiogate {

class WebsocketGateway;

namespace system {

class SystemController : public Controller {
 public:
  explicit SystemController(const BoardPaths& board);
  ~SystemController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  void GetConfiguration(Context& c);
  void GetDownload(Context& c);
  void PutNtp(Context& c);
  void PutTimezone(Context& c);

  FolderRoot data_;
  std::unique_ptr<WebsocketGateway> notifications_;
  SystemService service_;  // after the hub: its relay stops before the hub goes
};

// The composite document with what a client presents to unlock taken out: the soft lock's
// password hash emptied and its tokens an empty list, everything else as it stands.
void WithoutUnlockSecrets(nlohmann::json& composite);

// The Content-Disposition of a download named `name`: the name quoted plainly when it is printable
// ASCII, else in the UTF-8 extended form.
std::string AttachmentOf(std::string_view name);

}  // namespace system
}  // namespace serpiogate
