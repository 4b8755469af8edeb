#include "browser.h"

namespace e2e {

Browser::Browser(int port, const std::string& path) {
  connected_ = client_.Connect(port, path, "127.0.0.1");
  if (!connected_) return;
  reader_ = std::thread([this] {
    std::string message;
    while (client_.Next(message)) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      changed_.notify_all();
    }
  });
}

Browser::~Browser() {
  client_.Close();
  if (reader_.joinable()) reader_.join();
}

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

}  // namespace e2e
