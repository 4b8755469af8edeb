#pragma once
// One run of a built program for a test or a benchmark: started from an argument vector (never
// through a shell), its standard input empty, its standard output and error in files the caller reads
// while it runs and after; signalled, waited for, and killed when the object goes.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace progtest {

// Where a program's output goes. Files are created (0600) or emptied at start.
struct Output {
  std::string out;  // standard output
  std::string err;  // standard error; the same path as `out` puts both into that one file
};

// Standard output in `stem`.out, standard error in `stem`.err.
inline Output Files(const std::string& stem) { return {stem + ".out", stem + ".err"}; }
// Both into the one file at `path`.
inline Output OneLog(const std::string& path) { return {path, path}; }
// Files(`folder`/runN) with N counted up in this process, so that each run keeps its own output.
Output NextRunFiles(const std::string& folder);

class Program {
 public:
  using Env = std::map<std::string, std::string>;

  // Starts argv[0], an absolute path, with the rest of `argv` as its arguments, in this process's
  // environment with `env` set over it. Whether it started is Started(); why not, StartError().
  Program(std::vector<std::string> argv, const Output& output, const Env& env = {});
  // Starts `binary` with `args`, likewise.
  Program(const std::string& binary, const std::vector<std::string>& args, const Output& output, const Env& env = {});
  // Kills the program when it still runs, and reaps it.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& StartError() const { return start_error_; }
  pid_t Pid() const { return pid_; }

  // Sends `signal` while the program runs; once it has ended (or never started), nothing.
  void Signal(int signal) const;

  // The exit status (-1 when a signal ended it), or nothing while it still runs after `timeout`
  // (or when it never started).
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Sends `signal` and waits for the end: the exit status as Wait gives it, or nothing when the
  // program still ran after `timeout`, which then kills it.
  std::optional<int> Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string Out() const;
  std::string Err() const;

  // True once standard error holds `text`, false after `timeout`.
  bool WaitForErr(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void Kill();

  pid_t pid_ = -1;
  std::optional<int> status_;
  Output output_;
  std::string start_error_;
};

}  // namespace progtest
