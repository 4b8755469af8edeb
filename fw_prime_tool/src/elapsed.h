#pragma once
// Durations in hours, minutes and seconds as the tool's log lines show them: "4.52s", "1m2.5s",
// "2h0m1s", and below a second "250ms", "1.5µs", "0s".

#include <chrono>
#include <string>

namespace fwprime {

std::string DurationText(std::chrono::nanoseconds duration);

}  // namespace fwprime
