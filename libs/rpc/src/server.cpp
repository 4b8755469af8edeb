#include "rpc/server.h"

#include <fmt/format.h>
#include <grpc/grpc.h>
#include <grpcpp/ext/proto_server_reflection_plugin.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "basekit/logger.h"
#include "stop_signals.h"

namespace rpc {
namespace {

// How long a graceful stop lets running calls finish before it cancels them.
constexpr auto kStopGrace = std::chrono::seconds(3);

}  // namespace

std::string ListenAddress(std::string_view option) {
  if (option.find(':') == std::string_view::npos) return fmt::format("127.0.0.1:{}", option);
  if (option.starts_with(':')) return fmt::format("127.0.0.1{}", option);
  return std::string(option);
}

basekit::Result<std::unique_ptr<Server>> Server::Start(std::string_view address,
                                                       const std::vector<grpc::Service*>& services) {
  // Called here rather than left to the reflection library's static initialiser: the call is what
  // makes the linker keep the plugin, and it must be registered before the builder is made.
  grpc::reflection::InitProtoReflectionServerBuilderPlugin();

  grpc::ServerBuilder builder;
  // gRPC sets SO_REUSEPORT by default, which would let a second daemon bind a port that another one
  // already serves and silently share its calls. A busy port must be an error.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  int port = 0;
  builder.AddListeningPort(std::string(address), grpc::InsecureServerCredentials(), &port);
  for (grpc::Service* service : services) builder.RegisterService(service);

  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (server && port == 0) server->Shutdown();
  if (!server || port == 0) return basekit::Fail(fmt::format("Cannot listen on {}", address));

  const int stop_fd = eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) {
    server->Shutdown();
    return basekit::Fail(fmt::format("Cannot start the server on {} : out of file descriptors", address));
  }
  return std::unique_ptr<Server>(new Server(std::move(server), port, stop_fd));
}

Server::Server(std::unique_ptr<grpc::Server> server, int port, int stop_fd)
    : server_(std::move(server)), port_(port), stop_fd_(stop_fd) {}

Server::~Server() {
  Stop();
  close(stop_fd_);
}

int Server::Run() {
  internal::StopSignals signals;
  pollfd fds[2] = {{signals.Fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Without poll there is nothing left to wait on; stop rather than spin.
      Stop();
      return 0;
    }
    if (fds[0].revents & POLLIN) {
      if (const int signal = signals.Take(); signal != 0) {
        Stop();
        return signal;
      }
    }
    if (fds[1].revents & POLLIN) return 0;
  }
}

void Server::Stop() {
  std::lock_guard lock(stop_mutex_);
  if (stopped_) return;
  server_->Shutdown(std::chrono::system_clock::now() + kStopGrace);
  server_->Wait();
  stopped_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
}

int Serve(std::string_view option, const std::vector<grpc::Service*>& services, basekit::Logger& log) {
  auto server = Server::Start(ListenAddress(option), services);
  if (!server) {
    log.Error("%+v", server.error());
    return 1;
  }
  (*server)->Run();
  return 0;
}

}  // namespace rpc
