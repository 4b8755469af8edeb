#pragma once
// Start-up of a daemon's gRPC server: the listen rule, server reflection, the graceful stop.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace grpc {
class Server;
class Service;
}  // namespace grpc

namespace rpc {

// The listen address for a port option. Daemons listen on loopback only: a bare port "P" (or ":P",
// which has no host) becomes "127.0.0.1:P"; an explicit "host:port" is used as given.
std::string ListenAddress(std::string_view option);

// One grpc::Server serving the given services and the server-reflection service.
class Server {
 public:
  // Binds `address` exactly as given (apply ListenAddress to a port option first) and starts serving.
  // Port 0 binds a free port, see Port(). A port that cannot be bound, also one already held by
  // another gRPC server, gives the error "Cannot listen on <address>". The services must outlive
  // the server.
  static basekit::Result<std::unique_ptr<Server>> Start(std::string_view address,
                                                        const std::vector<grpc::Service*>& services);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();  // stops the server

  // The TCP port the server is bound to.
  int Port() const { return port_; }

  // Serves until SIGINT or SIGTERM arrives or Stop() is called, stops gracefully and returns the
  // signal's number, or 0 after Stop(). The signals are caught only while Run() runs; one server of
  // a process runs at a time.
  int Run();

  // Stops taking calls, lets running calls finish (for at most a few seconds, then they are
  // cancelled) and returns when the server has stopped. Safe from any thread but a handler's (it
  // waits for the handlers), any number of times.
  void Stop();

 private:
  Server(std::unique_ptr<grpc::Server> server, int port, int stop_fd);

  std::unique_ptr<grpc::Server> server_;
  int port_;
  int stop_fd_;  // an eventfd that wakes Run() once Stop() has finished
  std::mutex stop_mutex_;
  bool stopped_ = false;
};

// The server start of a program's main, in one line:
//   return rpc::Serve(options.http, {&service}, log);
// Starts a Server on ListenAddress(option) and runs it until a signal stops it, then returns 0; when
// the server cannot start, logs the error and returns 1.
int Serve(std::string_view option, const std::vector<grpc::Service*>& services, basekit::Logger& log);

}  // namespace rpc
