#pragma once
// The traffic counters of a network interface, from the kernel's statistics files, and the table
// that the counters task fills and the technology list reads.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace netkeeperd::utils {

// Bytes in mebibytes: divided by 1048576, rounded to the nearest whole number, halves away from zero.
int32_t Mebibytes(int64_t bytes);

struct RxTx {
  int64_t rx = 0;  // bytes received since the interface appeared
  int64_t tx = 0;  // bytes sent
  int32_t RxMega() const { return Mebibytes(rx); }
  int32_t TxMega() const { return Mebibytes(tx); }
  bool operator==(const RxTx&) const = default;
};

struct CounterPaths {
  std::string cat = "/bin/cat";
  std::string sys_class_net = "/sys/class/net";
};

// The interface's counters through `cat` of <sys_class_net>/<name>/statistics/{rx,tx}_bytes; a
// counter that cannot be read, or is no decimal number, is 0. `name` comes from the system's own
// interface list, so it is a plain file name.
RxTx GetRxTxForInterface(const std::string& name, const CounterPaths& paths = {});

// Interface name to its latest counters, for concurrent stores and reads.
class InterfaceCounters {
 public:
  void Store(const std::string& interface, RxTx counters);
  std::optional<RxTx> Load(const std::string& interface) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, RxTx> counters_;
};

}  // namespace netkeeperd::utils
