#pragma once
// SIGINT and SIGTERM turned into bytes on a pipe (the self-pipe trick), so a server can wait for them
// with poll() beside its other wake-ups. The handler only writes the signal's number; whatever any
// thread of the process was doing goes on undisturbed.

namespace rpc::internal {

class StopSignals {
 public:
  // Catches SIGINT and SIGTERM until destroyed, then puts back the previous handlers. Each signal is
  // caught once: a second one while the stop is under way ends the process the default way.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable when a signal has arrived.
  int Fd() const;

  // The number of the signal that arrived, or 0 when none is pending.
  int Take();

 private:
  bool installed_ = false;
};

}  // namespace rpc::internal
