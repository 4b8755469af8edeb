#pragma once
// Samples of this machine's load for the diagnostics stand-in's status stream in the development
// stack, so that its relay has something to show: memory and the root file system in MiB, and each
// CPU's busy share in percent since the previous sample (since boot for the first).

#include <cstdint>
#include <vector>

#include "healthdoc.pb.h"

namespace simpeers {

class HostStatus {
 public:
  healthdocproto::SystemStatusNotification Sample();

 private:
  struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
  };
  std::vector<CpuTimes> last_;
};

}  // namespace simpeers
