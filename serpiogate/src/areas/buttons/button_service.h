#pragma once
// The gateway's side of the button daemon: reads and changes what the buttons and GPIO inputs do,
// converting between the daemon's messages and the area's records. The gateway keeps no state.

#include <memory>
#include <vector>

#include "areas/buttons/records.h"
#include "basekit/error.h"

namespace serpiogate::buttons {

class ButtonService {
 public:
  ButtonService();
  ~ButtonService();
  ButtonService(const ButtonService&) = delete;
  ButtonService& operator=(const ButtonService&) = delete;

  // Connects to the address of "BUTTONS"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<ButtonsConfigurationResponse> GetConfiguration();
  // Reads the configuration, changes the present fields of one button and writes that button back.
  basekit::Result<void> SetConfiguration(const ButtonConfigurationDto& change);
  basekit::Result<void> SetGpio(const SetGpioConfigurationDto& gpio);
  basekit::Result<bool> HasFrontalButton();
  basekit::Result<std::vector<ButtonActionResponse>> GetActions();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::buttons
