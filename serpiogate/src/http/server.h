#pragma once
// The gateway's HTTP/1.1 server. Connections are read and written on a small pool of I/O threads;
// each request, once its header has arrived, runs through the router on a worker of its own, which
// reads the body in pieces and writes the answer, so that a handler that waits for minutes holds up
// no other request. Connections stay open between requests (keep-alive) with no time-outs.

#include <memory>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace serpiogate {

class Router;
class WorkerPool;

struct ServerOptions {
  std::string host = {};  // empty: every interface (IPv6 and IPv4)
  int port = 80;          // 0: a free port, see Server::Port
  int io_threads = 2;
};

class Server {
 public:
  // Binds and listens at once, so that a port in use is an error value:
  // "listen tcp :80: bind: address already in use". Nothing is served before Start.
  static basekit::Result<std::unique_ptr<Server>> Listen(const Router& router, basekit::Logger& log,
                                                          const ServerOptions& options);
  ~Server();  // Stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const;
  // Starts the I/O threads and returns.
  void Start();
  // Returns when the server has been stopped.
  void Wait();
  // Stops accepting, ends every connection, waits for the handlers running now to return.
  void Stop();

  WorkerPool& Workers();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate
