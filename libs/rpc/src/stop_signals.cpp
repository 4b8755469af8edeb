#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace rpc::internal {
namespace {

// The pipe lives for the whole process: a handler may still run on another thread after the
// handlers were put back, and must never write to a closed or reused descriptor.
int pipe_read = -1;
std::atomic<int> pipe_write{-1};
std::once_flag pipe_once;

struct sigaction previous_int;
struct sigaction previous_term;

extern "C" void OnStopSignal(int signal) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // Non-blocking: with the pipe full a signal is already pending, and losing this one is harmless.
  [[maybe_unused]] auto written = write(pipe_write.load(std::memory_order_acquire), &byte, 1);
  errno = saved_errno;
}

void OpenPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  pipe_read = fds[0];
  pipe_write.store(fds[1], std::memory_order_release);
}

}  // namespace

StopSignals::StopSignals() {
  std::call_once(pipe_once, OpenPipe);
  while (Take() != 0) {
  }  // a signal caught by an earlier server of this process is not ours
  // Without the pipe the signals keep their default action, which still ends the process.
  if (pipe_read < 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
  installed_ = true;
}

StopSignals::~StopSignals() {
  if (!installed_) return;
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
}

int StopSignals::Fd() const { return pipe_read; }

int StopSignals::Take() {
  unsigned char byte = 0;
  if (pipe_read < 0 || read(pipe_read, &byte, 1) != 1) return 0;
  return byte;
}

}  // namespace rpc::internal
