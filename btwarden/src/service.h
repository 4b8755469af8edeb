#pragma once
// The BTWarden gRPC service over the manager's core. Failures answer UNKNOWN with the failure's
// text ("empty controller", "no adapter found").

#include <memory>

namespace grpc {
class Service;
}

namespace btwarden {

class Warden;

std::unique_ptr<grpc::Service> NewBTWardenService(Warden& warden);

}  // namespace btwarden
