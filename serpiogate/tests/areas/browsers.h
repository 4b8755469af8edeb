#pragma once
// What the areas' websocket tests share: a logger that keeps the hubs' lines (to see a browser
// registered), the websocket client script run as browsers, and a bounded wait for a condition.
//
//   KeptLog log;
//   ServedGateway gateway{log.logger()};
//   auto reader = WsClient({"read", "ws://127.0.0.1:<port>/player/ws/notification", "2", "1"});
//   ASSERT_TRUE(WaitFor([&] { return log.Registered() == 2; }));

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basekit/logger.h"
#include "basekit/process.h"

namespace serpiogate::testing {

using namespace std::chrono_literals;

// A logger that keeps its lines, for the hubs' "Register client" lines.
class KeptLog {
 public:
  basekit::Logger& logger() { return log_; }

  // How many "Register client" lines have been logged.
  int Registered() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& line : lines_) count += line.find("Register client : ") != std::string::npos ? 1 : 0;
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kPlain, [this](std::string_view line) {
                         std::lock_guard lock(mutex_);
                         lines_.push_back(std::string(line));
                       }};
};

// The websocket client script beside these tests (a client library that is not the gateway's), run
// in the background; its output and status come with the future.
inline std::future<basekit::Result<basekit::Completed>> WsClient(std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(VANTREL_SOURCE_DIR) + "/serpiogate/tests/areas/ws_client.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::async(std::launch::async, [argv] { return basekit::Run(argv, {.time_limit = 60s}); });
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The messages of ws_client.py's output, "<client> <message>" lines, of one client.
inline std::vector<std::string> MessagesOf(const std::string& out, char client) {
  std::vector<std::string> messages;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line[0] == client && line[1] == ' ') messages.push_back(line.substr(2));
  }
  return messages;
}

}  // namespace serpiogate::testing
