#pragma once
// What cloudlink's tests share: a logger whose lines a test reads.

#include <stdlib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "basekit/logger.h"
#include "basekit/reboot_guard.h"
#include "cloudside/pki.h"
#include "progtest/temp_folder.h"
#include "service/cloud_client.h"

namespace cloudlink::testing {

// Set before main, while the process has one thread: from then on the board's real reboot program is
// refused in every test of the binary.
inline const bool kRebootGuard = [] { return ::setenv(basekit::kNoRealRebootVariable, "1", 1) == 0; }();

// A leveled logger at debug whose lines, without their date and time, a test reads back.
class LogLines {
 public:
  LogLines()
      : logger_(basekit::LogStyle::kLeveled, [this](std::string_view line) {
          std::lock_guard lock(mutex_);
          const auto level = line.find('[');
          lines_.emplace_back(level == std::string_view::npos ? line : line.substr(level));
        }) {
    logger_.SetLevel(basekit::LogLevel::kDebug);
  }

  basekit::Logger& logger() { return logger_; }

  // "[WARNING] text\n", one entry per line, in order.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string All() const {
    std::string all;
    for (const auto& line : Lines()) all += line;
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger logger_;
};

// The cloud's test PKI, made once per test binary; the device identity is "vantrel-SN-1".
inline const cloudside::Pki& SharedPki() {
  static const progtest::TempFolder folder("cloudlink_pki");
  static const cloudside::Pki pki = [] {
    auto made = cloudside::MakePki(folder.PathOf("pki"), "vantrel-SN-1");
    if (!made) throw std::runtime_error(made.error().Text());
    return *made;
  }();
  return pki;
}

// Points the daemons a cloud session reaches at the given addresses (by their key: "DSP",
// "NOTIFICATION", ...) and every other one at `others`, for the life of the object.
class ScopedPeers {
 public:
  ScopedPeers(const std::map<std::string, std::string>& addresses, const std::string& others) {
    for (const char* key : {"DSP", "NOTIFICATION", "TUNEPLAY", "BLUETOOTH", "NETWARDEN", "NETKEEPER", "UPKEEPER",
                            "DEVICEPRESET", "LABELSMITH"}) {
      const auto given = addresses.find(key);
      const std::string name = std::string(key) + "_GRPC_SERVER_URL";
      ::setenv(name.c_str(), given == addresses.end() ? others.c_str() : given->second.c_str(), 1);
      names_.push_back(name);
    }
  }
  ~ScopedPeers() {
    for (const auto& name : names_) ::unsetenv(name.c_str());
  }
  ScopedPeers(const ScopedPeers&) = delete;
  ScopedPeers& operator=(const ScopedPeers&) = delete;

 private:
  std::vector<std::string> names_;
};

// How many times `text` occurs in `all`.
inline int Occurrences(const std::string& all, const std::string& text) {
  int count = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
  return count;
}

// A cloud client whose session a test switches on and off, counting the full reports and connects.
class FakeCloudClient final : public CloudClient {
 public:
  bool IsConnected() const override { return connected.load(); }
  TelemetryFigures Telemetry() const override { return {.DateBegin = "begin", .SentMessages = 3, .ConnectionAttempts = 0}; }
  void SendFullReport() override { ++reports; }
  basekit::Result<void> Connect() override {
    ++connects;
    return {};
  }

  std::atomic<bool> connected{false};
  std::atomic<int> reports{0};
  std::atomic<int> connects{0};
};

}  // namespace cloudlink::testing
