#pragma once
// The pairing agent BlueZ asks while a remote device pairs. It answers only the current owner of
// org.bluez: any other process on the bus could otherwise read the PIN or have a device trusted.

#include <memory>
#include <mutex>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"

namespace btwarden {

inline constexpr const char* kAgentPath = "/vantrel/btwarden/agent";

class Agent {
 public:
  // Exports the agent on `bus` and registers it as BlueZ's default agent: capability
  // "KeyboardDisplay" with secure pairing (peers pair with the PIN), "NoInputNoOutput" without.
  // Errors: "cannot set default agent : ..." is logged by the caller.
  static basekit::Result<std::unique_ptr<Agent>> Start(dbuskit::Bus& bus, std::string pin, bool secure_pairing,
                                                       basekit::Logger& log);

  // The next PIN request answers the new PIN.
  void SetPin(std::string pin);

 private:
  Agent(dbuskit::Bus& bus, std::string pin, basekit::Logger& log) : bus_(bus), pin_(std::move(pin)), log_(log) {}

  std::vector<dbuskit::Method> Methods();
  // The refusal for a caller that does not own org.bluez, or nothing.
  std::optional<dbuskit::CallError> Refused(const dbuskit::Invocation& call, std::string_view request) const;
  // Marks the device of the request's first argument trusted.
  std::optional<dbuskit::CallError> Trust(const dbuskit::Invocation& call);
  std::string Pin() const;

  dbuskit::Bus& bus_;
  mutable std::mutex mutex_;
  std::string pin_;
  basekit::Logger& log_;
  std::unique_ptr<dbuskit::Exported> exported_;
};

}  // namespace btwarden
