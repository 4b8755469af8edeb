#pragma once
// The HTTP/1.1 server of the gateway and the OSC bridge. Connections are read and written on a small pool of I/O threads;
// each request, once its header and the start of its body have arrived, runs through the router on
// a worker of a bounded pool, which reads the rest of the body in pieces and writes the answer, so
// that a handler that waits for minutes holds up no other request. Connections stay open between
// requests (keep-alive).
//
// What one client can hold is bounded: the header's size, the connections from one address, the
// time a connection may sit idle, take over its header, or make no progress with a body or an
// answer. Handlers themselves have no deadline.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace webserve {

class Router;
class WorkerPool;

struct ServerOptions {
  std::string host = {};  // empty: every interface (IPv6 and IPv4)
  int port = 80;          // 0: a free port, see Server::Port
  int io_threads = 2;
  std::size_t workers = 64;        // handlers running at once, at most
  std::size_t queued = 4096;       // requests waiting for a worker, at most; beyond it 503
  std::size_t per_client = 128;    // connections open from one address, at most; beyond it 503
  std::chrono::seconds idle_time{120};    // an open connection without a request
  std::chrono::seconds header_time{30};   // from a header's first byte to its end
  std::chrono::seconds stall_time{60};    // a body read or an answer written without progress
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

}  // namespace webserve
