#pragma once
// A browser on one of the gateway's websockets: it connects as a page does and keeps every text
// message the gateway sends, for a test to wait on; the messages that are notifications (those of
// /system/ws/notification) also as notifications. It sends nothing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inbox.h"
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

  // Waits until a message that is a notification satisfies `match`; false after `limit`.
  bool WaitForNotification(const std::function<bool(const Received&)>& match,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The messages that are notifications, in the order they came.
  std::vector<Received> Notifications();
  // True once the first message has come (on /system/ws/notification at the latest the hub's "Ping",
  // every 5 s): from then on the gateway relays to this browser everything the hub broadcasts.
  bool WaitOpen(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  serpiogate::testing::WsClient client_;
  bool connected_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  Inbox notifications_;
  std::thread reader_;
};

}  // namespace e2e
