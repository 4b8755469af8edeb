/*
 * Gets each counter by running `cat` on its statistics file and parsing the output strictly.
 * InterfaceCounters keeps the latest pair per interface behind a mutex.
 */
#include "src/utils/counters.h"

#include <charconv>

#include "basekit/process.h"

namespace netkeeperd::utils {
namespace {

// A failed run gives 0 as well, so callers cannot tell it from a counter that stands at zero.
int64_t ReadCounter(const std::string& cat, const std::string& path) {
  auto done = basekit::Run({cat, path});
  if (!done || !done->Status()) return 0;
  std::string text = done->out + done->err;  // collected together, as the counters were read before
  // The number must fill the whole text, so the line end has to go first: "1234\n" gives 1234, "12
  // 34\n" gives 0.
  if (text.ends_with('\n')) text.pop_back();
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

}  // namespace

// Rounds the magnitude and puts the sign back, because integer division cuts towards zero. 1572864
// bytes plus 524288 is 2097152, which gives 2; -1572864 gives -2.
int32_t Mebibytes(int64_t bytes) {
  constexpr int64_t kMebibyte = 1048576;
  const int64_t magnitude = bytes < 0 ? -bytes : bytes;
  const int64_t rounded = (magnitude + kMebibyte / 2) / kMebibyte;
  return static_cast<int32_t>(bytes < 0 ? -rounded : rounded);
}

RxTx GetRxTxForInterface(const std::string& name, const CounterPaths& paths) {
  const std::string statistics = paths.sys_class_net + "/" + name + "/statistics/";
  return {ReadCounter(paths.cat, statistics + "rx_bytes"), ReadCounter(paths.cat, statistics + "tx_bytes")};
}

void InterfaceCounters::Store(const std::string& interface, RxTx counters) {
  std::lock_guard lock(mutex_);
  counters_[interface] = counters;
}

std::optional<RxTx> InterfaceCounters::Load(const std::string& interface) const {
  std::lock_guard lock(mutex_);
  const auto found = counters_.find(interface);
  if (found == counters_.end()) return std::nullopt;
  return found->second;
}

}  // namespace netkeeperd::utils
