#pragma once
// The NdiService handlers: list the found sources, choose one, drop the choice, switch reception on
// and off, read the state. The calls act only on the shared state, the spacing stamp and the
// last-connection file; the main loop and the output task follow the flags.

#include <memory>
#include <stop_token>

#include "basekit/clock.h"
#include "src/file_handler.h"
#include "src/logger.h"
#include "src/message_spacing.h"
#include "src/shared_state.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace ndirelay {

struct ServiceParts {
  SharedState& state;
  MessageSpacing& spacing;
  // The last-connection file; null when it could not be made, and then every write fails.
  FileHandler* fileHandler;
  Logger& logger;
  basekit::Clock& clock;
  // Cuts Connect's pause short when the server stops.
  std::stop_token stop;
};

// The service to register with the gRPC server; everything in `parts` must outlive it.
std::unique_ptr<grpc::Service> MakeNDIServiceImplementation(const ServiceParts& parts);

}  // namespace ndirelay
