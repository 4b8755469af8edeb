#pragma once
// The board bus as the tools use it: one Communicator per open serial device. The command
// operations of the microcontroller and the DSP build on it.

#include <cstdint>
#include <memory>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/wirebus.h"

namespace wirebus {

class Communicator {
 public:
  Communicator() = default;
  // Over a connection of the caller's (tests give their own).
  explicit Communicator(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // An empty port is "/dev/ttyUSB0", a time-out of 0 is 500 ms, a baud rate of 0 keeps the default.
  basekit::Result<void> Init(std::string port, std::int64_t timeout_ms, int baud, basekit::Logger& log);
  basekit::Result<void> Close();

  // True once the microcontroller says it is ready; a wait of `seconds` without it is the error
  // "restart timeout [ timeout N seconds ] " (never false without an error).
  basekit::Result<bool> GetMachReady(int seconds);
  Subscription<AutosendSingleFrame> GetAutoreadData();
  Subscription<Bytes> GetAutoreadPinState();
  Subscription<Bytes> GetResetButtonEventsInSecs();

  Connection& conn() { return *conn_; }

 private:
  std::unique_ptr<Connection> conn_;
};

basekit::Result<Communicator> NewCommunicator(std::string port, std::int64_t timeout_ms, int baud,
                                              basekit::Logger& log);

}  // namespace wirebus
