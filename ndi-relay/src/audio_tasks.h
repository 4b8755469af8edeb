#pragma once
// The bodies of the two audio tasks. Until audio travels they only hold their place: the output task
// waits for the Disconnect flag, the input task for the input stop signal.

#include <string>

#include "basekit/clock.h"
#include "src/main_loop.h"
#include "src/shared_state.h"
#include "src/termination.h"

namespace ndirelay {

// The output task: returns once the Disconnect flag is raised, looking every 50 ms.
OutputTask process_output(SharedState& state, basekit::Clock& clock);

// The input task: returns once the input stop signal is raised.
void process_input(const std::string& device, const std::string& sender_name, float gain_dB, Termination& termination);

}  // namespace ndirelay
