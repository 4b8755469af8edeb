#pragma once
// How long the cloud link waits for a daemon: every unary call has a deadline, and none is retried.

#include <chrono>

namespace cloudlink {

inline constexpr std::chrono::milliseconds kCallDeadline = std::chrono::seconds(5);

}  // namespace cloudlink
