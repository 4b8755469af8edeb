#pragma once
// KeyactorService: the gateway reads and changes the remote's volume settings and group, and asks
// whether the receiver is plugged in. Every handler is a thin call into the executor.

#include <functional>
#include <memory>

namespace grpc {
class Service;
}

namespace keyactor {

class Executor;

// `dongle` tells whether a receiver is being read. Both must outlive the service.
std::unique_ptr<grpc::Service> NewKeyactorService(Executor& executor, std::function<bool()> dongle);

}  // namespace keyactor
