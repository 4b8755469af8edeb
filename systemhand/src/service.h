#pragma once
// The gRPC handlers of SystemhandService: translate the messages, call the server's operations and
// return a failure as UNKNOWN with the error's text.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace grpc {
class Service;
}  // namespace grpc

namespace systemhand {

class SystemhandServer;

class SystemhandService {
 public:
  SystemhandService();
  ~SystemhandService();
  SystemhandService(const SystemhandService&) = delete;
  SystemhandService& operator=(const SystemhandService&) = delete;

  // The program listens before it has read its settings; calls that arrive before then wait here
  // until the server state is attached. The state must outlive the gRPC server.
  void Attach(SystemhandServer& server);

  // The generated service to register with the gRPC server.
  grpc::Service* Service();

 private:
  class Handlers;

  SystemhandServer& Server();

  std::atomic<SystemhandServer*> server_{nullptr};
  std::mutex mutex_;  // with attached_, for calls that wait for Attach
  std::condition_variable attached_;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace systemhand
