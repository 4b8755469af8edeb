#pragma once
// GPIO lines through the Linux sysfs interface, below a system root ("/" on the device): used to put
// the microcontroller into its bootloader. Pins are exported once and never unexported.

#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace gpios {

class Gpio {
 public:
  Gpio(int pin, std::string root, basekit::Logger& log);

  const std::string& GetName() const { return name_; }
  int GetPin() const { return pin_; }
  // The line's value; sysfs writes it with a line end.
  basekit::Result<int> Read() const;
  basekit::Result<void> Write(int value) const;

 private:
  std::string ValuePath() const;

  int pin_;
  std::string name_;  // "gpio<pin>"
  std::string root_;
  basekit::Logger& log_;
};

// Exports the pin when its value file is missing (the pin number on "rpi4", "gpio<pin>" on the other
// platform), then writes its direction: "in" or "out", anything else taken as "out".
basekit::Result<Gpio> NewGpio(int pin, std::string direction, basekit::Logger& log, const std::string& root = "/");

}  // namespace gpios
