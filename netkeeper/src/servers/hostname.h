#pragma once
// The device's host name: the check a new name must pass, and the restart of the units that follow
// the name (the host name reload and the mDNS responder), run 2 s after a change on a task of its own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"

namespace netkeeperd::servers {

// Letters (either case), digits and "-", not first: "hostname is not valid (empty)", "hostname is
// not valid (cannot start with '-')", "hostname is not valid (invalid character '<c>')".
basekit::Result<void> IsValidHostname(std::string_view name);

class UnitRestarter {
 public:
  using BusSource = std::function<basekit::Result<std::shared_ptr<dbuskit::Bus>>()>;
  UnitRestarter(BusSource bus, basekit::Clock& clock, basekit::Logger& log);
  ~UnitRestarter();  // ends the task, also during its wait

  // Asks for the two restarts, 2 s from now; never waits.
  void Restart();

 private:
  void Run(std::stop_token stop);

  BusSource bus_;
  basekit::Clock& clock_;
  basekit::Logger& log_;
  basekit::Channel<bool> requests_{16};
  std::jthread task_;
};

}  // namespace netkeeperd::servers
