#include "src/termination.h"

#include <pthread.h>
#include <signal.h>

namespace ndirelay {
namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Steps 2 and 3 of every termination: `exit_loop` is stored after `running`, both sequentially
// consistent, so whoever sees the exit also sees running lowered.
void Terminate(Termination& termination, SharedState& state) {
  termination.running.store(false);
  termination.exit_loop.store(true);
  state.updateDisconnect(true);
}

}  // namespace

void Termination::StopInput() {
  {
    std::lock_guard lock(input_stop_mutex);
    input_stop_flag = true;
  }
  input_stop_cv.notify_all();
}

void Termination::WaitForInputStop() {
  std::unique_lock lock(input_stop_mutex);
  input_stop_cv.wait(lock, [&] { return input_stop_flag; });
}

void sigint_handler(int, Termination& termination, SharedState& state, Logger& logger) {
  NDI_LOG(logger, LogLevel::WARNING, "SIGINT, exiting...\n");
  Terminate(termination, state);
}

void sigterm_handler(int, Termination& termination, SharedState& state, Logger& logger) {
  NDI_LOG(logger, LogLevel::WARNING, "SIGTERM, exiting...\n");
  Terminate(termination, state);
}

void sighup_handler(int, Termination& termination, SharedState& state, Logger& logger) {
  NDI_LOG(logger, LogLevel::WARNING, "SIGHUP, exiting...\n");
  Terminate(termination, state);
}

void fail_termination(Termination& termination, SharedState& state) {
  termination.status.store(1);
  Terminate(termination, state);
}

SignalTask::SignalTask(Termination& termination, SharedState& state, Logger& logger)
    : termination_(termination), state_(state), logger_(logger), task_([this] { Receive(); }) {}

SignalTask::~SignalTask() {
  // The task takes this signal for the request to end, not for a termination.
  stopping_.store(true);
  pthread_kill(task_.native_handle(), SIGTERM);
  task_.join();
}

void SignalTask::Receive() {
  const sigset_t set = TerminationSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (stopping_.load()) return;
    switch (signal) {
      case SIGINT: sigint_handler(signal, termination_, state_, logger_); break;
      case SIGTERM: sigterm_handler(signal, termination_, state_, logger_); break;
      case SIGHUP: sighup_handler(signal, termination_, state_, logger_); break;
      default: break;
    }
  }
}

std::unique_ptr<SignalTask> setup_signal_handlers(Termination& termination, SharedState& state, Logger& logger) {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return std::make_unique<SignalTask>(termination, state, logger);
}

}  // namespace ndirelay
