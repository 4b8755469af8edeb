#pragma once
// The diagnostics area (key "healthdoc"): systemd units with their versions, the session logger,
// the device's events and those of monitored devices, environment, change log, health and party
// mode, in the legacy routes under /healthdoc and whole records under /v2/healthdoc; the system's
// load samples and new events relayed to browsers on /healthdoc/ws/systemStatus and
// /healthdoc/ws/events.

#include <memory>
#include <string_view>

#include "areas/healthdoc/healthdoc_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace healthdoc {

class HealthdocController : public Controller {
 public:
  HealthdocController();
  ~HealthdocController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> system_status_;
  std::unique_ptr<WebsocketGateway> events_;
  HealthdocService service_;  // after the hubs: its relays stop before the hubs go
};

}  // namespace healthdoc
}  // namespace serpiogate
