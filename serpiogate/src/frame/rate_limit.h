#pragma once
// The per-client rate limit: each client address may have 100 requests admitted per wall-clock
// second. The 101st and later in the same second answer 429 with the Error body
// "remaining time: 1000 milliseconds"; the first request of a later second finds the bucket full.
// A purge task drops entries idle for a second or more, every minute, only to bound the table.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "frame/web.h"
#include "webserve/handler.h"

namespace serpiogate {

class RateLimiter {
 public:
  using Now = std::function<std::int64_t()>;  // Unix time in whole seconds

  explicit RateLimiter(unsigned capacity = 100, Now now = {}, std::chrono::milliseconds purge_period = std::chrono::seconds(60));
  ~RateLimiter();  // stops the purge task
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  struct Decision {
    bool admitted = true;
    std::int64_t remaining_ms = 0;  // when refused: until the bucket refills
  };
  Decision Take(const std::string& key);
  void Purge();
  std::size_t Entries() const;

  // The middleware step, keyed by the client's address.
  Handler Step();

 private:
  struct Entry {
    std::int64_t ts = 0;   // the second of the last admitted request
    unsigned tokens = 0;   // requests still allowed in that second
  };

  const unsigned capacity_;
  const Now now_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> table_;
  std::condition_variable_any wake_;
  std::jthread purger_;  // last: starts once the table is ready
};

}  // namespace serpiogate
