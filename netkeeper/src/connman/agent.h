#pragma once
// The ConnMan agent: ConnMan asks it for a Wi-Fi pass phrase while a Connect runs. It answers only the
// current owner of net.connman: any other local process that called it would read the pass phrase.

#include <memory>
#include <mutex>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"

namespace netkeeperd::connman {

inline constexpr const char* kAgentName = "com.vantrel.netkeeper";
inline constexpr const char* kAgentPath = "/com/vantrel/netkeeper/Agent";
inline constexpr const char* kAgentInterface = "net.connman.Agent";

class Agent {
 public:
  // Takes the bus name without queueing ("could not register agent, name already taken" when another
  // connection holds it) and exports RequestInput and ReportError at the agent's path.
  static basekit::Result<std::unique_ptr<Agent>> New(std::shared_ptr<dbuskit::Bus> bus, basekit::Logger& log);

  // The pass phrase the next RequestInput answers; never logged.
  void SetPassphrase(std::string passphrase);
  // Releases the name and withdraws the object.
  basekit::Result<void> Destroy();

 private:
  Agent(std::shared_ptr<dbuskit::Bus> bus, basekit::Logger& log) : bus_(std::move(bus)), log_(log) {}
  dbuskit::MethodResult RequestInput(const dbuskit::Invocation& call);
  dbuskit::MethodResult ReportError(const dbuskit::Invocation& call);

  std::shared_ptr<dbuskit::Bus> bus_;
  basekit::Logger& log_;
  std::mutex mutex_;  // RequestInput runs on the bus's thread while a Connect waits on another
  std::string passphrase_;
  std::unique_ptr<dbuskit::Exported> exported_;
};

}  // namespace netkeeperd::connman
