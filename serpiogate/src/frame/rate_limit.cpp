#include "frame/rate_limit.h"

#include "basekit/format.h"
#include "frame/answers.h"
#include "frame/web.h"
#include "webserve/context.h"

namespace serpiogate {
namespace {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

RateLimiter::RateLimiter(unsigned capacity, Now now, std::chrono::milliseconds purge_period)
    : capacity_(capacity),
      now_(now ? std::move(now) : Now(UnixNow)),
      purger_([this, purge_period](std::stop_token stop) {
        // The first sweep at once, then one per period.
        while (!stop.stop_requested()) {
          Purge();
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, stop, purge_period, [] { return false; });
        }
      }) {}

RateLimiter::~RateLimiter() {
  purger_.request_stop();
  if (purger_.joinable()) purger_.join();
}

RateLimiter::Decision RateLimiter::Take(const std::string& key) {
  const std::int64_t now = now_();
  std::lock_guard lock(mutex_);
  auto [entry, created] = table_.try_emplace(key, Entry{now, capacity_});
  Entry& bucket = entry->second;
  if (now >= bucket.ts + 1) bucket.tokens = capacity_;
  if (bucket.tokens == 0) return {false, (bucket.ts + 1 - now) * 1000};
  --bucket.tokens;
  bucket.ts = now;
  return {};
}

void RateLimiter::Purge() {
  const std::int64_t now = now_();
  std::lock_guard lock(mutex_);
  std::erase_if(table_, [now](const auto& item) { return item.second.ts + 1 <= now; });
}

std::size_t RateLimiter::Entries() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

Handler RateLimiter::Step() {
  return [this](Context& c) {
    const Decision decision = Take(c.ClientIP());
    if (!decision.admitted) {
      Fail(c, 429, basekit::Error(basekit::Format("remaining time: %+v milliseconds", decision.remaining_ms)));
    }
  };
}

}  // namespace serpiogate
