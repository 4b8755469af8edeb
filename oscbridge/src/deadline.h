#pragma once
// The deadline of one service operation: every call the operation makes runs under it.

#include <chrono>

#include "src/services.h"

namespace oscbridge {

inline std::chrono::system_clock::time_point OperationDeadline() {
  return std::chrono::system_clock::now() + kOperationTimeout;
}

}  // namespace oscbridge
