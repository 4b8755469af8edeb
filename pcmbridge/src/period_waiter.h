#pragma once

#include <semaphore.h>

#include <cstdint>

#include "src/engine_client.h"

namespace pcmbridge {

// Waits for the engine's next period: on its named semaphore in sync mode 1, else by a 1 ms sleep
// after which the caller looks at the period counter again.
class PeriodWaiter {
 public:
  PeriodWaiter() = default;
  PeriodWaiter(const PeriodWaiter&) = delete;
  PeriodWaiter& operator=(const PeriodWaiter&) = delete;
  ~PeriodWaiter() { closeSemaphore(); }

  // 0, or the error number of the semaphore's open; a semaphore that cannot be opened leaves the
  // waiter polling, so no task waits on one that is not there. A null record opens nothing.
  int openSemaphore(const EngineSync* sync);
  // 0, or an error number: ETIMEDOUT after a second without a post, EINTR for a signal.
  int waitPeriod();
  void closeSemaphore();

  bool waitsOnSemaphore() const { return semaphore_ != nullptr; }

 private:
  std::int32_t mode_ = 0;
  sem_t* semaphore_ = nullptr;
};

// SCHED_FIFO at the lowest realtime priority for the calling thread, or, when not run as root, a
// warning with the name ("The application" when empty) and no change.
void setRealtimePriority(const char* name);

// The system's text for an error number; empty for 0.
std::string errorText(int error);
// errorText, and "ERROR is <n>" on standard error.
std::string reportErrorText(int error);

}  // namespace pcmbridge
