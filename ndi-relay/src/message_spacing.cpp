#include "src/message_spacing.h"

namespace ndirelay {

MessageSpacing::MessageSpacing(basekit::Clock& clock)
    : clock_(clock), lastMessaggeTime(Now() - std::chrono::nanoseconds(std::chrono::seconds(30)).count()) {}

std::int64_t MessageSpacing::Now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now().time_since_epoch()).count();
}

bool MessageSpacing::TryMove(std::chrono::nanoseconds at_most) {
  std::int64_t last = lastMessaggeTime.load();
  for (;;) {
    const std::int64_t now = Now();
    if (now - last <= at_most.count()) return false;
    // A failed exchange reloads `last`: another call moved the stamp, so the test is made anew.
    if (lastMessaggeTime.compare_exchange_weak(last, now)) return true;
  }
}

std::chrono::nanoseconds MessageSpacing::Move() {
  const std::int64_t now = Now();
  return std::chrono::nanoseconds(now - lastMessaggeTime.exchange(now));
}

}  // namespace ndirelay
