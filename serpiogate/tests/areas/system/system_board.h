#pragma once
// A board for the system area's tests, in a temporary root: the data partition with a few files, a
// link leading out and a secret beside it, the time service's settings, the uptime file, the stand-in
// time-zone tool and reboot script (serpiogate/devstack), and the built configuration hub over a
// configuration folder of its own.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "basekit/files.h"
#include "basekit/reboot_guard.h"
#include "frame/board_paths.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace serpiogate::testing {

// The board's own reboot program is refused for the whole test program (the stand-in is not it).
inline const bool kRebootGuard = [] { return ::setenv(basekit::kNoRealRebootVariable, "1", 1) == 0; }();

inline const std::string kStandins = std::string(VANTREL_SOURCE_DIR) + "/serpiogate/devstack";

// The distribution's settings file: the servers line commented out.
inline constexpr const char* kDistributionNtp =
    "#  This file is part of systemd.\n[Time]\n#NTP=\n#FallbackNTP=0.debian.pool.ntp.org 1.debian.pool.ntp.org\n";

inline constexpr const char* kSecurity = R"({"softLock":true,"softLockPasswordHash":"5e884898da","tokens":["t-1","t-2"]})";

class SystemBoard {
 public:
  SystemBoard() {
    folder_.Put("data/log/mem.dump", "0123456789");
    folder_.Put("data/\xc3\xa9t\xc3\xa9.txt", "summer");
    folder_.Put("secret", "SECRET");
    std::filesystem::create_symlink("../secret", folder_.PathOf("data/out"));
    folder_.Put("timesyncd.conf", kDistributionNtp);
    folder_.Put("uptime", "12345.67 54321.00\n");
    folder_.Put("conf/security.json", kSecurity);
    folder_.Put("conf/amplifier.json", R"({"platform":"rpi4","channels":4})");
    ::setenv("SERPIOGATE_STANDIN_TIMEZONE", Path("zone").c_str(), 1);
    ::setenv("SERPIOGATE_STANDIN_LOG", Path("standins.log").c_str(), 1);
    board_ = {.data = Path("data"),
              .ntp = Path("timesyncd.conf"),
              .uptime = Path("uptime"),
              .date = "/bin/date",
              .timedatectl = kStandins + "/timedatectl",
              .reboot = kStandins + "/umount-and-reboot.sh"};
  }

  const BoardPaths& Board() const { return board_; }
  std::string Path(std::string_view name) const { return folder_.PathOf(name); }
  std::string Read(std::string_view name) const {
    auto text = basekit::ReadFile(Path(name));
    return text ? *text : std::string();
  }
  void Put(std::string_view name, std::string_view text) const { folder_.Put(name, text); }
  // What the stand-in programs recorded of their runs.
  std::string StandinRuns() const { return Read("standins.log"); }

  // The configuration hub over conf/, on a port of its own that stays the same across restarts.
  bool StartHub() {
    hub_ = std::make_unique<progtest::Program>(
        std::vector<std::string>{CONFHUB_BINARY, "-http", std::to_string(hub_port_), "-conf", Path("conf") + "/",
                                 "-blob", Path("blob"), "-composite", Path("composite.json")},
        progtest::NextRunFiles(folder_.Root()));
    return hub_->Started() && progtest::WaitForPort(hub_port_);
  }
  void StopHub() {
    if (hub_) hub_->Stop(SIGTERM);
  }
  std::string HubAddress() const { return "127.0.0.1:" + std::to_string(hub_port_); }

 private:
  progtest::TempFolder folder_{"serpiogate_system"};
  BoardPaths board_;
  int hub_port_ = progtest::FreePort();
  std::unique_ptr<progtest::Program> hub_;
};

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace serpiogate::testing
