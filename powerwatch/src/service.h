#pragma once
// The gRPC handlers of PowerwatchService: translate the messages, call the server's operations, and
// return a failure as UNKNOWN with the error's text.

#include <memory>

namespace grpc {
class Service;
}  // namespace grpc

namespace powerwatch {

class PowerwatchServer;

class PowerwatchService {
 public:
  // The server must outlive the gRPC server that serves this.
  explicit PowerwatchService(PowerwatchServer& server);
  ~PowerwatchService();
  PowerwatchService(const PowerwatchService&) = delete;
  PowerwatchService& operator=(const PowerwatchService&) = delete;

  // The generated service to register with the gRPC server.
  grpc::Service* Service();

 private:
  class Handlers;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace powerwatch
