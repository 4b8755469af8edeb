#pragma once
// What powerwatch's tests share: a temporary folder, a logger whose lines the test reads, and the
// guard that keeps every test away from the board's real reboot program.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "src/watchdog.h"

namespace powerwatch::testing {

using namespace std::chrono_literals;

// Set before main, while the process has one thread: from then on the watchdog refuses the real
// reboot program in every test of the binary, and in every program a test starts.
inline const bool kRebootGuard = [] { return ::setenv(kNoRealRebootVariable, "1", 1) == 0; }();

// The committed stand-ins of the board's programs.
inline std::string Standin(std::string_view name) {
  return std::string(VANTREL_SOURCE_DIR) + "/powerwatch/devstack/" + std::string(name);
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "powerwatch_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(std::string_view name) const { return root_ + "/" + std::string(name); }
  std::string Put(std::string_view name, std::string_view text) const {
    const std::string path = Path(name);
    EXPECT_TRUE(basekit::Write(path, text)) << path;
    return path;
  }
  // A shell script stand-in, executable.
  std::string Script(std::string_view name, std::string_view body) const {
    const std::string path = Put(name, "#!/bin/sh\n" + std::string(body));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string Read(std::string_view name) const { return basekit::ReadFile(Path(name)).value_or("<missing>"); }
  bool Exists(std::string_view name) const { return std::filesystem::exists(Path(name)); }

 private:
  std::string root_;
};

// A logger at debug level whose lines, from the level tag on and without the line end, the test reads.
class LogLines {
 public:
  LogLines()
      : logger_(basekit::LogStyle::kLeveled, [this](std::string_view line) {
          line = line.substr(std::min(line.find('['), line.size()));
          if (line.ends_with('\n')) line.remove_suffix(1);
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
        }) {
    logger_.SetLevel(basekit::LogLevel::kDebug);
  }

  basekit::Logger& logger() { return logger_; }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int Count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::ranges::count_if(lines_, [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  std::string All() const {
    std::string all;
    for (const auto& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger logger_;
};

// Waits, in real time, for something another process or task does; false after the patience.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace powerwatch::testing
