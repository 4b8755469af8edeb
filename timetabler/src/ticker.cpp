#include "src/ticker.h"

#include "src/executor.h"
#include "src/timetable.h"

namespace timetabler {

Ticker::Ticker(Timetable& timetable, Executor& executor, basekit::Clock& clock)
    : task_([&timetable, &executor, &clock](std::stop_token stop) {
        // Ticks keep their phase: a late wake-up is followed by the next tick on time.
        for (auto tick = clock.Now() + std::chrono::seconds(1); clock.SleepUntil(tick, stop); tick += std::chrono::seconds(1)) {
          for (Execution& execution : timetable.Tick(tick)) executor.Submit(std::move(execution));
        }
      }) {}

Ticker::~Ticker() {
  task_.request_stop();
  task_.join();
}

}  // namespace timetabler
