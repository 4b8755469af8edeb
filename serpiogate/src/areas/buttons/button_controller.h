#pragma once
// The front-button area, key "buttons": what the buttons and GPIO inputs do, the actions that can
// be bound to a press, and whether the device has the front button.

#include <string_view>

#include "areas/buttons/button_service.h"
#include "frame/controller.h"

namespace serpiogate::buttons {

class ButtonController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  ButtonService service_;
};

}  // namespace serpiogate::buttons
