#include "src/audio_tasks.h"

#include <chrono>

namespace ndirelay {

OutputTask process_output(SharedState& state, basekit::Clock& clock) {
  return [&state, &clock](std::string, std::string, float) {
    while (!state.getDisconnect()) clock.SleepFor(std::chrono::milliseconds(50));
  };
}

void process_input(const std::string&, const std::string&, float, Termination& termination) {
  termination.WaitForInputStop();
}

}  // namespace ndirelay
