#pragma once
// How the streamer ends: the termination flags the main loop looks at, the input stop signal, and
// the handling of SIGINT, SIGTERM and SIGHUP, which a task of its own receives with sigwait so that
// the handlers may log and take the state lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "src/logger.h"
#include "src/shared_state.h"

namespace ndirelay {

struct Termination {
  // The main loop's copy of the Running flag; a signal lowers it.
  std::atomic<bool> running{false};
  // Raised by a signal: the main loop runs the exit sequence at its next look.
  std::atomic<bool> exit_loop{false};
  // The process's exit status: 1 once the control server could not start.
  std::atomic<int> status{0};

  // The input stop signal: raised once by the exit sequence, never cleared.
  std::mutex input_stop_mutex;
  std::condition_variable input_stop_cv;
  bool input_stop_flag = false;

  void StopInput();
  // Waits until the input stop signal is raised.
  void WaitForInputStop();
};

// The termination steps of each signal: a warning naming it, `running` lowered and then `exit_loop`
// raised, and the Disconnect flag raised so that a playback ends. Nothing else: no reload on SIGHUP.
void sigint_handler(int signal, Termination& termination, SharedState& state, Logger& logger);
void sigterm_handler(int signal, Termination& termination, SharedState& state, Logger& logger);
void sighup_handler(int signal, Termination& termination, SharedState& state, Logger& logger);

// The same steps without a warning, with exit status 1: the control server could not start.
void fail_termination(Termination& termination, SharedState& state);

// Receives the three signals until destroyed.
class SignalTask {
 public:
  SignalTask(Termination& termination, SharedState& state, Logger& logger);
  ~SignalTask();
  SignalTask(const SignalTask&) = delete;
  SignalTask& operator=(const SignalTask&) = delete;

 private:
  void Receive();

  Termination& termination_;
  SharedState& state_;
  Logger& logger_;
  std::atomic<bool> stopping_{false};
  std::thread task_;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it starts later,
// and starts the task that receives them. Call it before any other thread is started.
std::unique_ptr<SignalTask> setup_signal_handlers(Termination& termination, SharedState& state, Logger& logger);

}  // namespace ndirelay
