#pragma once
// The scheduler's tick: once a second on the clock, the due executions handed to the pool.

#include <thread>

#include "basekit/clock.h"

namespace timetabler {

class Executor;
class Timetable;

class Ticker {
 public:
  Ticker(Timetable& timetable, Executor& executor, basekit::Clock& clock);
  ~Ticker();  // stops the tick

 private:
  std::jthread task_;
};

}  // namespace timetabler
