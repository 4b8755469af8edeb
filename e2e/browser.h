#pragma once
// A browser on one of the gateway's websockets: it connects as a page does and keeps every text
// message the gateway sends, for a test to wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ws_reader.h"

namespace e2e {

class Browser {
 public:
  // Connects to ws://127.0.0.1:<port><path>; Connected() tells whether the gateway switched protocols.
  Browser(int port, const std::string& path);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool Connected() const { return connected_; }
  // Waits until a message satisfies `match`; false after `limit`.
  bool WaitFor(const std::function<bool(const std::string&)>& match,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<std::string> All();

 private:
  serpiogate::testing::WsClient client_;
  bool connected_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

}  // namespace e2e
