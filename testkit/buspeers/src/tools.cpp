/*
 * Small helpers the peers and tests share: checking for and running system tools, polling for a
 * condition and listing child processes. Ip builds on Tool and RunCommand.
 */
#include "buspeers/tools.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <thread>

#include "basekit/process.h"

namespace buspeers {

basekit::Result<std::string> Tool(const std::string& path) {
  if (::access(path.c_str(), X_OK) != 0) return basekit::Fail(path + " is missing: install it with scripts/install-deps");
  return path;
}

basekit::Result<void> RunCommand(const std::vector<std::string>& argv) {
  auto done = basekit::Run(argv, {.time_limit = std::chrono::seconds(30)});
  if (!done) return std::unexpected(done.error());
  // A successful Run says only that the command was run; its exit status is checked separately,
  // and the error then carries the command line and its standard error.
  if (auto status = done->Status(); !status) {
    std::string command;
    for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
    return basekit::Fail(command + ": " + status.error().Text() + ": " + done->err);
  }
  return {};
}

basekit::Result<void> Ip(const std::vector<std::string>& args, int pid) {
  auto ip = Tool("/usr/sbin/ip");
  if (!ip) return std::unexpected(ip.error());
  std::vector<std::string> argv;
  // A pid of 0 means the current network namespace. With pid 42 and args {"link"} the command is
  // /usr/bin/nsenter -t 42 -n /usr/sbin/ip link.
  if (pid != 0) {
    auto nsenter = Tool("/usr/bin/nsenter");
    if (!nsenter) return std::unexpected(nsenter.error());
    argv = {*nsenter, "-t", std::to_string(pid), "-n"};
  }
  argv.push_back(*ip);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so a limit of 0 still tries it once. It is not
  // called again after returning true, so it may store its result on the way.
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses can itself hold ")" and spaces, so the last ")" ends it: "42
    // (a) b) S 7" leaves "S 7", the state and the parent. A process that ended meanwhile gives an
    // empty line and is skipped.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // A zombie has already ended and only waits to be reaped, so it is not counted.
    if (ppid == parent && state != "Z") children.push_back(static_cast<pid_t>(std::stoi(entry->d_name)));
  }
  ::closedir(proc);
  return children;
}

}  // namespace buspeers
