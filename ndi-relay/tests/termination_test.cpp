/*
 * Covers the way from a signal to the end of the program: the handlers called directly, real
 * signals sent to the process and taken by the task from setup_signal_handlers, and the wake-up of
 * the input waiter. Both signal tests walk kCases, which ties a signal to its handler, to the
 * function name that opens the log text and to the message that closes it.
 */
#include "src/termination.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::TestClock;

using Handler = void (*)(int, Termination&, SharedState&, Logger&);
struct Case {
  int signal;
  Handler handler;
  const char* function;
  const char* message;
};
const Case kCases[] = {
    {SIGINT, sigint_handler, "sigint_handler", "SIGINT, exiting...\n"},
    {SIGTERM, sigterm_handler, "sigterm_handler", "SIGTERM, exiting...\n"},
    {SIGHUP, sighup_handler, "sighup_handler", "SIGHUP, exiting...\n"},
};

TEST(NdiRelayTermination, EachHandlerWarnsAndRaisesTheExit) {
  for (const Case& c : kCases) {
    // Filter 2 lets a warning through and 3 drops it. The flags must come out the same under both,
    // so they are checked before the filter is looked at.
    for (const std::int32_t filter : {2, 3}) {
      SCOPED_TRACE(std::string(c.function) + " under filter " + std::to_string(filter));
      TestClock clock;
      Recorder recorder(clock, filter);
      SharedState state(recorder.logger);
      Termination termination;
      // Starts as true, so that the false found below can only be the handler's work.
      termination.running = true;
      state.updateRunning(true);
      state.updateCurrentConnectionFromSource({"127.0.0.1:6001", "0", "STUDIO (A)"});

      c.handler(c.signal, termination, state, recorder.logger);
      c.handler(c.signal, termination, state, recorder.logger);  // a repeat changes nothing more

      EXPECT_FALSE(termination.running);
      EXPECT_TRUE(termination.exit_loop);
      EXPECT_EQ(termination.status, 0);
      EXPECT_TRUE(state.getDisconnect());
      EXPECT_TRUE(state.getRunning()) << "the Running flag is the Disconnect call's";
      EXPECT_EQ(state.getCurrentConnection().size(), 1u);
      const std::vector<std::string> texts = recorder.Texts();
      if (filter == 3) {
        EXPECT_TRUE(texts.empty());
        continue;
      }
      // Two calls, two texts: a repeated signal is still logged although it changes no flag
      // further.
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_TRUE(texts[0].starts_with(std::string(c.function) + ":")) << texts[0];
      EXPECT_TRUE(texts[0].ends_with(std::string(" - ") + c.message)) << texts[0];
      EXPECT_TRUE(recorder.Lines()[0].starts_with("\x1b[33m")) << "a warning";
    }
  }
}

TEST(NdiRelayTermination, SignalsAreReceivedByATaskOfTheirOwn) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.function);
    TestClock clock;
    Recorder recorder(clock, 2);
    SharedState state(recorder.logger);
    Termination termination;
    {
      // The task has to exist before the kill, since the default effect of these three signals is
      // to end the process.
      const std::unique_ptr<SignalTask> task = setup_signal_handlers(termination, state, recorder.logger);
      ::kill(::getpid(), c.signal);
      // Polls for at most 1000 x 10 ms = 10 s and leaves as soon as the flag is up. The end of the
      // block then destroys the task before the results are read.
      for (int i = 0; i < 1000 && !termination.exit_loop; ++i) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(termination.exit_loop);
    EXPECT_TRUE(state.getDisconnect());
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_TRUE(recorder.Texts()[0].starts_with(std::string(c.function) + ":"));
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(NdiRelayTermination, InputStopSignalWakesTheWaiter) {
  Termination termination;
  std::jthread input([&] { termination.WaitForInputStop(); });
  // This may run before or after the thread has begun to wait, and the waiter must return in both
  // orders. If the signal were lost, the join would hang instead of an expectation failing.
  termination.StopInput();
  input.join();
  EXPECT_TRUE(termination.input_stop_flag);
}

}  // namespace
}  // namespace ndirelay
