#pragma once
// The DSP area (key "dsp"): block parameters, filter types, bypass, copies and resets, the DSP
// scheme, the output configuration, and two websockets: the meter readings of the daemon's
// autosend stream (/dsp/ws/autosend) and fast parameter writes (/dsp/ws/commands). The gateway adds
// no DSP logic: it binds and parses, makes one call, and answers with the daemon's reply.

#include <memory>
#include <string_view>

#include "areas/dsp/dsp_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace dsp {

class DspController : public Controller {
 public:
  DspController();
  ~DspController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  // Destroyed in reverse: the commands hub first (its handler calls the service), then the
  // service with its autosend relay, then the hub the relay feeds.
  std::unique_ptr<WebsocketGateway> autosends_;
  DspService service_;
  std::unique_ptr<WebsocketGateway> commands_;
};

}  // namespace dsp
}  // namespace serpiogate
