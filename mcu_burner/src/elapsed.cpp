#include "elapsed.h"

#include <cstdint>

#include "basekit/format.h"

namespace mloader {

std::string FormatElapsed(std::chrono::nanoseconds elapsed) {
  std::int64_t ns = elapsed.count() < 0 ? 0 : elapsed.count();
  const std::int64_t hours = ns / 3'600'000'000'000;
  ns %= 3'600'000'000'000;
  const std::int64_t minutes = ns / 60'000'000'000;
  ns %= 60'000'000'000;
  std::string seconds = basekit::Format("%d", ns / 1'000'000'000);
  if (const std::int64_t fraction = ns % 1'000'000'000; fraction != 0) {
    std::string digits = basekit::Format("%09d", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    seconds += "." + digits;
  }
  std::string text;
  if (hours > 0) text += basekit::Format("%dh", hours);
  if (hours > 0 || minutes > 0) text += basekit::Format("%dm", minutes);
  return text + seconds + "s";
}

}  // namespace mloader
