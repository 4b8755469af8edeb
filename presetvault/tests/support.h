#pragma once
// What the presetvault tests share: a temporary folder, a logger whose lines a test reads, a small
// valid preset document, and the built program run on a free port with its peers' addresses in its
// environment.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "basekit/logger.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace presetvault::testing {

using namespace std::chrono_literals;

using progtest::FreePort;
using progtest::TempFolder;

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

// One run of a program, its output in `output_stem`.out and .err, with extra environment entries.
class Process : public progtest::Program {
 public:
  Process(const std::string& binary, const std::vector<std::string>& args, const std::string& output_stem,
          const Env& env = {})
      : Program(binary, args, progtest::Files(output_stem), env) {
    EXPECT_TRUE(Started()) << StartError();
  }
};

}  // namespace presetvault::testing
