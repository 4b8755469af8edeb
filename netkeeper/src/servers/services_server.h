#pragma once
// ServiceManager: the networks the device can join or has joined, their addresses, and the device's
// host name.

#include <memory>
#include <string>

#include "src/clients/boardhal.h"
#include "src/servers/context.h"
#include "src/servers/hostname.h"

namespace grpc {
class Service;
}

namespace netkeeperd::servers {

struct HostnameOptions {
  std::string file = "/etc/hostname";
  std::string boardhal_address = "127.0.0.1:60060";
};

class ServiceManagerServer {
 public:
  ServiceManagerServer(Shared shared, HostnameOptions options);
  ~ServiceManagerServer();
  ServiceManagerServer(const ServiceManagerServer&) = delete;
  ServiceManagerServer& operator=(const ServiceManagerServer&) = delete;

  grpc::Service* Service();

 private:
  class Handlers;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace netkeeperd::servers
