/*
 * Starts a child process with its output sent to files, polls for its end and reads those files
 * back as text. The constructor sets either pid_ or start_error_. status_ stays empty until the
 * child has been reaped; Signal, Kill and Wait check it before they use the pid, because the
 * system may then give that number to an unrelated process. The destructor kills a child that is
 * still running, so the child does not outlive its object.
 */
#include "progtest/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "basekit/files.h"

extern char** environ;

namespace progtest {

Output NextRunFiles(const std::string& folder) {
  // The counter is shared by the whole process and does not restart per folder: a first call with
  // /a uses /a/run0, a second with /b uses /b/run1.
  static std::atomic<int> runs{0};
  return Files(folder + "/run" + std::to_string(runs++));
}

Program::Program(std::vector<std::string> argv, const Output& output, const Env& env) : output_(output) {
  if (argv.empty() || !argv[0].starts_with("/")) {
    start_error_ = "program path is not absolute: " + (argv.empty() ? std::string() : argv[0]);
    return;
  }
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  // The list is finished before pointers into it are taken: growing it can move the strings and
  // leave earlier pointers dangling.
  std::vector<std::string> variables;
  for (const auto& [key, value] : env) variables.push_back(key + "=" + value);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view line(*entry);
    // An inherited A=1 is dropped when env holds A, so the two values cannot both reach the child.
    if (!env.contains(std::string(line.substr(0, line.find('='))))) variables.emplace_back(line);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Both streams share one open file and one offset. Opening the path twice would give two
  // offsets, and the streams would overwrite each other.
  if (output_.err == output_.out) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output_.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()); error != 0) {
    start_error_ = "cannot start " + argv[0] + ": " + std::strerror(error);
  } else {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

namespace {

std::vector<std::string> Command(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

Program::Program(const std::string& binary, const std::vector<std::string>& args, const Output& output,
                 const Env& env)
    : Program(Command(binary, args), output, env) {}

Program::~Program() { Kill(); }

void Program::Kill() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = -1;
  }
}

// Never with a pid of 0 or below: kill() would reach a whole process group or every process.
void Program::Signal(int signal) const {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// Looks at least once, even with a zero timeout. Running out of time records nothing, so Wait can
// be called again.
std::optional<int> Program::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

// For a started child, nullopt means it did not end in time and was killed; a later Wait then
// gives -1.
std::optional<int> Program::Stop(int signal, std::chrono::milliseconds timeout) {
  Signal(signal);
  auto status = Wait(timeout);
  if (!status) Kill();
  return status;
}

std::string Program::Out() const { return basekit::ReadFile(output_.out).value_or(""); }
std::string Program::Err() const { return basekit::ReadFile(output_.err).value_or(""); }

// Reads the file afresh each round, and goes on to the deadline even if the child has already
// ended.
bool Program::WaitForErr(std::string_view text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Err().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace progtest
