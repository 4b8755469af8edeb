/*
 * Collects what a websocket delivers on a reader thread while the test's thread waits on it. Every
 * message goes into messages_ under mutex_, and those that parse as notifications go into
 * notifications_ as well.
 */
#include "browser.h"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

// A message of the notification websocket: {"MessageType":...,"Path":...,"ValueType":...,
// "Value":...,"Subsystem":...,"Priority":...}; false for any other message.
bool ParseNotification(const std::string& message, Received& out) {
  // The false makes malformed text yield a discarded value instead of an exception; that value is
  // no object, so it is rejected below.
  const auto record = nlohmann::json::parse(message, nullptr, false);
  if (!record.is_object() || !record.contains("MessageType")) return false;
  // A key that is absent or holds something other than a string gives an empty string, and the
  // message still counts as a notification.
  const auto text = [&](const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  out = {text("MessageType"), text("Path"), text("ValueType"), text("Value"), text("Subsystem")};
  return true;
}

}  // namespace

Browser::Browser(int port, const std::string& path) {
  connected_ = client_.Connect(port, path, "127.0.0.1");
  if (!connected_) return;
  reader_ = std::thread([this] {
    std::string message;
    while (client_.Next(message)) {
      // Done before the message is moved away and published, so whoever finds it through WaitFor
      // can already find its notification.
      if (Received notification; ParseNotification(message, notification)) notifications_.Add(std::move(notification));
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      changed_.notify_all();
    }
  });
}

Browser::~Browser() {
  // Close comes before join, because the reader leaves its loop only when Next returns false.
  client_.Close();
  if (reader_.joinable()) reader_.join();
}

// Messages that came before the call count too, since each wake scans from the first. `match` runs
// with mutex_ held and must not call All or WaitFor, which would deadlock.
bool Browser::WaitFor(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const auto& m : messages_)
      if (match(m)) return true;
    return false;
  });
}

std::vector<std::string> Browser::All() {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool Browser::WaitForNotification(const std::function<bool(const Received&)>& match, std::chrono::milliseconds limit) {
  return notifications_.WaitFor(match, limit);
}

std::vector<Received> Browser::Notifications() { return notifications_.All(); }

bool Browser::WaitOpen(std::chrono::milliseconds limit) {
  return WaitFor([](const std::string&) { return true; }, limit);
}

}  // namespace e2e
