/*
 * Forks the stack's script with its output on a pipe and reads that pipe until the ready line
 * appears, picking up the root folder on the way. The Stack object exists from just after the
 * fork, so a failed start also goes through the destructor, which ends the script and reaps it.
 */
#include "stack.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "basekit/files.h"
#include "basekit/format.h"

namespace e2e {
namespace {

constexpr std::string_view kReady = "devstack: Ctrl-C stops everything";
constexpr std::string_view kRoot = "devstack: root ";
constexpr auto kStartLimit = std::chrono::seconds(60);

}  // namespace

basekit::Result<std::unique_ptr<Stack>> Stack::Start() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return basekit::Fail(basekit::Format("pipe: %s", basekit::ErrnoText(errno)));
  const pid_t pid = fork();
  if (pid < 0) return basekit::Fail(basekit::Format("fork: %s", basekit::ErrnoText(errno)));
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    execl("/bin/bash", "bash", DEVSTACK_SCRIPT, "--prebuilt", VANTREL_BINARY_DIR, nullptr);
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of the output.
  close(pipe_fds[1]);
  std::unique_ptr<Stack> stack(new Stack(pid, pipe_fds[0]));

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{.fd = stack->out_, .events = POLLIN, .revents = 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(stack->out_, buffer, sizeof buffer);
    if (n <= 0) return basekit::Fail(basekit::Format("the stack ended before it served:\n%s", stack->output_));
    stack->output_.append(buffer, static_cast<std::size_t>(n));
    // Scanning restarts at the first byte each time, so a line split between reads, such as
    // "devstack: ro" then "ot /tmp/x", is seen whole once its newline arrives.
    std::size_t start = 0;
    for (std::size_t end; (end = stack->output_.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view text(stack->output_.data() + start, end - start);
      if (text.starts_with(kRoot)) stack->root_ = text.substr(kRoot.size());
      if (text == kReady) return stack;
    }
  }
  return basekit::Fail(basekit::Format("the stack did not serve within a minute:\n%s", stack->output_));
}

Stack::~Stack() {
  // The script stops every process it started and removes its root when it ends.
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // The read end stays open until the script is gone, so its last lines do not meet a closed pipe.
  close(out_);
}

std::string Stack::Log(std::string_view name) const {
  auto text = basekit::ReadFile(root_ + "/logs/" + std::string(name) + ".log");
  return text ? *text : std::string();
}

}  // namespace e2e
