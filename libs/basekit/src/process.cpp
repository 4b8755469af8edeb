/*
 * Runs a program to its end, collects its standard output and standard error separately and
 * reports how it ended. Run starts the child in its own process group with two pipes, then waits
 * with poll on both pipes and on a handle of the process itself. ReadSome empties the pipes into
 * the result, and Reap fetches the exit status. With a time limit set, a wait that runs out kills
 * the whole group and returns an error in place of the result.
 */
#include "basekit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"

extern char** environ;

namespace basekit {
namespace {

enum class Read { kData, kNothingYet, kEnd };

// Reads what is there now; kEnd at the end of the stream or on an error.
Read ReadSome(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      return Read::kData;
    }
    if (n < 0 && errno == EINTR) continue;
    // kNothingYet can come up only on a descriptor set to O_NONBLOCK; on a blocking one the read
    // waits for data.
    return n < 0 && errno == EAGAIN ? Read::kNothingYet : Read::kEnd;
  }
}

// Once this returns, the system may give the pid to another process, so any kill must come before
// it.
void Reap(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<void> Completed::Status() const {
  // The signal is tested first because Run sets exit_status to -1 for a program ended by a signal.
  if (signal != 0) return Fail("signal: " + ToLower(::strsignal(signal)));
  if (exit_status != 0) return Fail(Format("exit status %d", exit_status));
  return {};
}

Result<Completed> Run(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) return Fail("exec: no command");
  const std::string& program = argv[0];
  // posix_spawn does not search PATH, so a bare name such as "ls" is refused here with a clear
  // message.
  if (!program.starts_with('/')) return Fail("program path is not absolute: " + program);

  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of other programs started meanwhile, which could otherwise
  // hold them open. The copies made by dup2 for the child do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Fail(PathError("fork/exec", program, errno));
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return Fail(PathError("fork/exec", program, errno));
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.Get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals this process ignores or blocks (SIGPIPE in a server) must not follow into the program.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Group 0 makes the child the leader of a new group whose id is its pid, which the kill of -pid
  // below depends on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  // The pointers lead into the strings of argv, which outlive the call; the list must end with a
  // null pointer.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number directly, so errno is not used here.
  if (spawned != 0) return Fail(PathError("fork/exec", program, spawned));
  // While this process holds a write end, its own reads would never see the end of the stream.
  out_write.Close();
  err_write.Close();

  // Watching the process itself lets Run end when the program ends, even if something it left
  // running in the background still holds its output open.
  Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = options.time_limit ? std::optional(std::chrono::steady_clock::now() + *options.time_limit)
                                           : std::nullopt;
  Completed done;
  int status = 0;
  bool exited = false;
  // Done only when both streams are closed and the program has been reaped.
  while (out_read.Get() >= 0 || err_read.Get() >= 0 || !exited) {
    if (out_read.Get() < 0 && err_read.Get() < 0 && process.Get() < 0) {
      Reap(pid, status);  // no process handle on this kernel: the closed streams have to do
      exited = true;
      break;
    }
    pollfd watched[3];
    nfds_t count = 0;
    for (int fd : {out_read.Get(), err_read.Get(), exited ? -1 : process.Get()}) {
      if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
    }
    int wait_ms = -1;
    if (deadline) {
      // Rounding up keeps a last fraction of a millisecond from becoming a wait of 0, and the
      // lower bound of 0 matters because poll takes a negative time as no limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
    }
    const int ready = ::poll(watched, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    // Without a deadline the wait is endless, so 0 means that the time ran out. Output collected
    // so far is dropped.
    if (ready == 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      Reap(pid, status);
      return Fail(Format("%s: killed after the time limit of %d ms", program, options.time_limit->count()));
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Any event counts, not only POLLIN: a closed pipe may report just POLLHUP, and the read
      // then finds its end.
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == process.Get()) {
        Reap(pid, status);
        exited = true;
        // What the program wrote is in the pipes now; take it without waiting for more.
        for (Fd* stream : {&out_read, &err_read}) {
          if (stream->Get() < 0) continue;
          ::fcntl(stream->Get(), F_SETFL, O_NONBLOCK);
          // Ends at kEnd, or at kNothingYet when a background process still holds the pipe.
          while (ReadSome(stream->Get(), stream == &out_read ? done.out : done.err) == Read::kData) {
          }
          stream->Close();
        }
      } else if (watched[i].fd == out_read.Get() && ReadSome(out_read.Get(), done.out) == Read::kEnd) {
        out_read.Close();
      } else if (watched[i].fd == err_read.Get() && ReadSome(err_read.Get(), done.err) == Read::kEnd) {
        err_read.Close();
      }
    }
  }
  if (WIFSIGNALED(status)) {
    done.signal = WTERMSIG(status);
    done.exit_status = -1;
  } else {
    done.exit_status = WEXITSTATUS(status);
  }
  return done;
}

}  // namespace basekit
