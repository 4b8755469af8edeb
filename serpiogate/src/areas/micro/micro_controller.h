#pragma once
// The microcontroller area (key "micro"): the device functions of the hardware daemon in two route
// forms (values in the path under /micro, JSON bodies and typed replies under /v2/micro), channel
// groups, impedances, and the channels' protection and temperature relayed to browsers on
// /micro/ws/temperature.

#include <memory>
#include <string_view>

#include "areas/micro/micro_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace micro {

class MicroController : public Controller {
 public:
  MicroController();
  ~MicroController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> status_;
  MicroService service_;  // after the hub: its relay stops before the hub goes
};

}  // namespace micro
}  // namespace serpiogate
