/*
 * Paces a caller to the engine's periods, by semaphore or by short sleeps, and holds small helpers
 * for thread priority and error texts. openSemaphore picks the way of waiting, and waitPeriod
 * follows it until closeSemaphore returns the object to polling.
 */
#include "src/period_waiter.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "src/clock.h"

namespace pcmbridge {

int PeriodWaiter::openSemaphore(const EngineSync* sync) {
  // Releases an earlier semaphore first, so the waiter can be opened again for another instance.
  closeSemaphore();
  mode_ = sync != nullptr ? sync->mode : 0;
  if (mode_ != 1) return 0;
  // Without O_CREAT this only finds an existing semaphore and never makes one.
  sem_t* semaphore = sem_open(sync->name.c_str(), 0);
  if (semaphore == SEM_FAILED) {
    const int error = errno;
    mode_ = 0;
    return error;
  }
  semaphore_ = semaphore;
  return 0;
}

int PeriodWaiter::waitPeriod() {
  if (semaphore_ == nullptr) {
    sleepMs(1);
    return 0;
  }
  timespec deadline{};
  // sem_timedwait takes an absolute time on the realtime clock, not a duration, so one second is
  // added to the present.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  if (sem_timedwait(semaphore_, &deadline) == 0) return 0;
  return errno;
}

void PeriodWaiter::closeSemaphore() {
  if (semaphore_ != nullptr) sem_close(semaphore_);
  semaphore_ = nullptr;
  mode_ = 0;
}

void setRealtimePriority(const char* name) {
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "WARNING: %s has not been run as root so thread priority will not be changed to realtime.\n",
                 name != nullptr && *name != '\0' ? name : "The application");
    return;
  }
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); error != 0)
    std::fprintf(stderr, "ERROR: setting thread scheduling failed.  Error number: %d\n", error);
}

std::string errorText(int error) {
  if (error == 0) return {};
  char buffer[256];
  // The returned pointer is used because this form of strerror_r may return a fixed string and
  // leave buffer unwritten.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string reportErrorText(int error) {
  std::fprintf(stderr, "ERROR is %d\n", error);
  return errorText(error);
}

}  // namespace pcmbridge
