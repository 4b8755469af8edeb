#pragma once
// The two HAL services over one core. Only their own .cpp files include the generated service code.

#include <memory>

namespace grpc {
class Service;
}

namespace simhal::internal {

class Core;

std::unique_ptr<grpc::Service> NewDspService(Core& core);
std::unique_ptr<grpc::Service> NewDeviceService(Core& core);

}  // namespace simhal::internal
