#pragma once
// The gRPC service DevicePresetService over the preset operations: each handler translates its
// request into plain values, calls one operation and translates the result back. A failed
// operation ends the call with status UNKNOWN carrying the error's text, and no reply.

#include <memory>

#include "service/operations.h"

namespace grpc {
class Service;
}

namespace presetvault {

class DevicePresetService {
 public:
  // The operations must outlive the service.
  explicit DevicePresetService(service::Operations& operations);
  ~DevicePresetService();
  DevicePresetService(const DevicePresetService&) = delete;
  DevicePresetService& operator=(const DevicePresetService&) = delete;

  // The generated service to register with the gRPC server.
  grpc::Service* Service();

 private:
  class Handlers;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace presetvault
