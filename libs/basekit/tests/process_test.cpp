/*
 * Runs small system programs through basekit::Run and checks exit status, signal, captured output
 * and refusals. Run fails only when the program could not be started or was stopped at the time
 * limit; a non-zero exit is a normal result that Status() turns into an error. MustRun unwraps the
 * result where a start is expected. The timing tests use wide margins, so a slow machine does not
 * fail them.
 */
#include "basekit/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// Uses EXPECT because ASSERT needs a void function. After a failure it returns an empty Completed,
// so the caller goes on and reports its own mismatches too.
basekit::Completed MustRun(const std::vector<std::string>& argv, basekit::RunOptions options = {}) {
  auto done = basekit::Run(argv, options);
  EXPECT_TRUE(done.has_value()) << argv[0] << ": " << done.error().Text();
  return done.value_or(basekit::Completed{});
}

TEST(BasekitProcess, ExitStatusesAndTheirTexts) {
  struct Case {
    std::vector<std::string> argv;
    int exit_status;
    int signal;
    std::string_view status_error;  // empty: Status() succeeds
  };
  // The shell signals itself through $$. A program ended by a signal has no exit status, so
  // exit_status is -1 and signal holds the number, for example 15 for TERM.
  const Case cases[] = {
      {{"/bin/true"}, 0, 0, ""},
      {{"/bin/false"}, 1, 0, "exit status 1"},
      {{"/bin/sh", "-c", "exit 32"}, 32, 0, "exit status 32"},
      {{"/bin/sh", "-c", "kill -TERM $$"}, -1, 15, "signal: terminated"},
      {{"/bin/sh", "-c", "kill -KILL $$"}, -1, 9, "signal: killed"},
  };
  for (const auto& c : cases) {
    const auto done = MustRun(c.argv);
    EXPECT_EQ(done.exit_status, c.exit_status) << c.argv.back();
    EXPECT_EQ(done.signal, c.signal) << c.argv.back();
    const auto status = done.Status();
    if (c.status_error.empty()) {
      EXPECT_TRUE(status.has_value()) << c.argv.back();
    } else {
      ASSERT_FALSE(status.has_value()) << c.argv.back();
      EXPECT_EQ(status.error().Text(), c.status_error);
    }
  }
}

TEST(BasekitProcess, CapturesBothStreamsWithoutDeadlock) {
  const auto small = MustRun({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(small.out, "out\n");
  EXPECT_EQ(small.err, "err\n");
  EXPECT_EQ(small.exit_status, 3);
  // Far more than a pipe holds, standard error first: a reader that drained one stream before the
  // other would wait for ever.
  const auto big = MustRun({"/bin/sh", "-c",
                            "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o"});
  EXPECT_EQ(big.err, std::string(300000, 'e'));
  EXPECT_EQ(big.out, std::string(300000, 'o'));
}

TEST(BasekitProcess, ArgumentsAreNeverReadByAShell) {
  const auto done = MustRun({"/bin/echo", "a b", "$HOME", ";", "`id`"});
  // A shell would expand $HOME, run id and end the command at the semicolon. Here echo gets four
  // arguments and joins them with single spaces.
  EXPECT_EQ(done.out, "a b $HOME ; `id`\n");
}

TEST(BasekitProcess, InheritsTheEnvironmentAndReadsNothing) {
  ::setenv("BASEKIT_RUN_PROBE", "42", 1);
  // The variable is expanded by the child's shell, so the value can only come from the inherited
  // environment.
  EXPECT_EQ(MustRun({"/bin/sh", "-c", "echo $BASEKIT_RUN_PROBE"}).out, "42\n");
  EXPECT_EQ(MustRun({"/bin/cat"}).out, "");  // standard input is empty, so cat ends at once
}

TEST(BasekitProcess, RefusesWhatItCannotRun) {
  // Names are not searched for in PATH; a relative one is refused before anything starts.
  EXPECT_EQ(basekit::Run({"sh", "-c", "true"}).error().Text(), "program path is not absolute: sh");
  EXPECT_EQ(basekit::Run({}).error().Text(), "exec: no command");
  // A failed exec comes back as an error of Run, not as the exit status of a child.
  EXPECT_EQ(basekit::Run({"/nonexistent/program"}).error().Text(),
            "fork/exec /nonexistent/program: no such file or directory");
}

TEST(BasekitProcess, TimeLimitKillsTheProgramAndWhatItStarted) {
  const auto start = std::chrono::steady_clock::now();
  // One sleep runs in the background and one in front, so killing the shell alone would leave both
  // running. The limit must reach them as well.
  const auto done = basekit::Run({"/bin/sh", "-c", "/bin/sleep 30 & /bin/sleep 30"}, {.time_limit = 100ms});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Text(), "/bin/sh: killed after the time limit of 100 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // A limit that is not reached leaves the result unchanged.
  EXPECT_TRUE(basekit::Run({"/bin/true"}, {.time_limit = 10s}).has_value());
}

TEST(BasekitProcess, EndsWhenTheProgramEndsEvenIfItLeftATaskRunning) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe and holds it open for 3 seconds. Reading to end
  // of file would take that long, so the 2 second bound shows that Run stops when the shell exits.
  const auto done = MustRun({"/bin/sh", "-c", "/bin/sleep 3 & echo started"});
  EXPECT_EQ(done.out, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
