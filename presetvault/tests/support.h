#pragma once
// What the presetvault tests share: a temporary folder, a logger whose lines a test reads, a small
// valid preset document, and the built program run on a free port with its peers' addresses in its
// environment.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/logger.h"

extern char** environ;

namespace presetvault::testing {

using namespace std::chrono_literals;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "presetvault_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    root_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Root() const { return root_; }
  std::string PathOf(const std::string& name) const { return root_ + "/" + name; }

  // Writes `text` to `name` below the folder, making the folders on the way.
  std::string Put(const std::string& name, const std::string& text) const {
    const std::string path = PathOf(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

 private:
  std::string root_;
};

// A leveled logger at debug level that keeps its lines.
class CapturingLog {
 public:
  CapturingLog()
      : log_(basekit::LogStyle::kLeveled, [this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
        }) {
    log_.SetLevel(basekit::LogLevel::kDebug);
  }
  basekit::Logger& log() { return log_; }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that hold `text`.
  int Count(std::string_view text) const {
    int count = 0;
    for (const auto& line : Lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  std::string All() const {
    std::string all;
    for (const auto& line : Lines()) all += line;
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_;
};

// The smallest document that reads: the required sections, the optional ones left to the defaults.
inline std::string PresetText(const std::string& name, int model = 1, const std::string& scheme = "SIMAMP-4") {
  return R"({"Header":{"Version":2,"Name":")" + name + R"(","Model":)" + std::to_string(model) +
         R"(,"Scheme":")" + scheme + R"(","BlockDataSize":0,"Creator":"SERPIO"},)" +
         R"("AudioSettings":{"INPUT":{"CHL001":{"VOLUME01":{"GAIN":-3}}}},"Groups":null,)" +
         R"("OutputConfiguration":null,"Wifi":{},"Ethernet":{"method":"dhcp"},"Bluetooth":{},)" +
         R"("Player":{"mode":"USB","volume":50},"AES":false,"Labels":{}})";
}

// A free loopback port: bound, then given up for the program.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) ADD_FAILURE() << "bind";
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// One run of a program, its output in files, with extra environment entries.
class Process {
 public:
  Process(const std::string& binary, const std::vector<std::string>& args, const std::string& output_stem,
          const std::map<std::string, std::string>& env = {}) {
    out_path_ = output_stem + ".out";
    err_path_ = output_stem + ".err";
    std::vector<std::string> argv_text = {binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view line(*entry);
      const auto key = line.substr(0, line.find('='));
      if (!env.contains(std::string(key))) env_text.emplace_back(line);
    }
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }

  // The exit status (-1 when a signal ended it), or nothing while it still runs after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return status_;
  }

  std::string Out() const { return Slurp(out_path_); }
  std::string Err() const { return Slurp(err_path_); }

  // Waits until standard error holds `text`.
  bool WaitForErr(std::string_view text, std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
};

}  // namespace presetvault::testing
