#pragma once
// The hardware daemon's client: netkeeper hands it a new host name, which it keeps in amplifier.json.

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/support/status.h>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace netkeeperd::clients {

inline constexpr std::chrono::seconds kBoardhalDeadline{5};

class BoardhalClient {
 public:
  // Dials `address` without waiting for the daemon: the connection comes up when first used.
  BoardhalClient(const std::string& address, basekit::Logger& log);
  ~BoardhalClient();
  BoardhalClient(const BoardhalClient&) = delete;
  BoardhalClient& operator=(const BoardhalClient&) = delete;

  // DeviceFunctions.SetHostname within kBoardhalDeadline; only the call's status counts, and it is
  // passed on as it came, code included.
  grpc::Status SetHostname(const std::string& name);

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

}  // namespace netkeeperd::clients
