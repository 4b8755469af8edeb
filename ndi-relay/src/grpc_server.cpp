#include "src/grpc_server.h"

#include <grpcpp/impl/service_type.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "basekit/files.h"
#include "rpc/server.h"
#include "src/file_handler.h"
#include "src/service.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;

// Blocks until a stop is requested.
void WaitForStop(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  stopped.wait(lock, stop, [] { return false; });
}

}  // namespace

basekit::Result<void> GrpcServer(std::string address, std::string file_path, const ServerParts& parts,
                                 std::stop_token stop) {
  Logger& logger = parts.logger;
  SharedState& state = parts.state;

  // A write that a kill cut short leaves its temporary file beside the file: it is no choice of anyone.
  if (auto removed = basekit::RemoveWriteLeftovers(file_path); !removed)
    NDI_LOG(logger, LogLevel::ERROR, removed.error().Text());

  // Each failure of the file has already logged its own line: go on as if nothing were saved.
  std::optional<FileHandler> fileHandler;
  try {
    fileHandler.emplace(file_path, logger);
    // The choice must survive a stop of this task: the next start reconnects from it.
    fileHandler->Keep();
  } catch (const std::exception&) {
  }
  const std::unique_ptr<grpc::Service> service = MakeNDIServiceImplementation(
      {parts.state, parts.spacing, fileHandler ? &*fileHandler : nullptr, logger, parts.clock, stop});

  std::string saved;
  try {
    if (fileHandler) saved = fileHandler->read();
  } catch (const std::exception&) {
  }

  if (!saved.empty()) {
    NDI_LOG(logger, LogLevel::INFO, "Trovata vecchia risorsa con nome: " + saved);
    // The main loop searches meanwhile; the list held at the end of the pause decides.
    parts.clock.SleepFor(15s, stop);
    if (const std::optional<Source> source = state.findSourceByName(saved)) {
      NDI_LOG(logger, LogLevel::INFO, "Mi riconnetto alla risorsa con nome: " + source->name);
      NDI_LOG(logger, LogLevel::INFO, "Ed id " + source->id);
      NDI_LOG(logger, LogLevel::INFO, "Procedo alla riconnessione...");
      state.updateCurrentConnectionFromSource(*source);
      parts.clock.SleepFor(1s, stop);
      state.updateDisconnect(false);
      state.updateRunning(true);
    } else {
      try {
        fileHandler->write("");
      } catch (const std::exception&) {
      }
      NDI_LOG(logger, LogLevel::DEBUG, "Risorsa non trovata, pulisco il file");
    }
  }
  NDI_LOG(logger, LogLevel::DEBUG, "Riconnessione avviata, startup GRPC server.");
  if (stop.stop_requested()) return {};

  auto server = rpc::Server::Start(address, {service.get()});
  if (!server) {
    NDI_LOG(logger, LogLevel::ERROR, server.error().Text());
    return std::unexpected(server.error());
  }
  NDI_LOG(logger, LogLevel::INFO, "Server listening");
  WaitForStop(stop);
  (*server)->Stop();
  NDI_LOG(logger, LogLevel::ERROR, "Server Shutdown");
  return {};
}

}  // namespace ndirelay
