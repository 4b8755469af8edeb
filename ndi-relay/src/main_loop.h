#pragma once
// The streamer's main loop: search for NDI sources and publish them in the shared state; when the
// Running flag says a source was chosen, confirm the choice against a fresh search, play it on the
// output task until that ends; and leave when a signal asked for the exit.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "basekit/clock.h"
#include "src/logger.h"
#include "src/ndi.h"
#include "src/options.h"
#include "src/shared_state.h"
#include "src/termination.h"

namespace ndirelay {

// The body of the output task: plays the named source on the device until the Disconnect flag rises.
using OutputTask = std::function<void(std::string device, std::string source_name, float gain_dB)>;

struct LoopParts {
  SharedState& state;
  Termination& termination;
  Logger& logger;
  basekit::Clock& clock;  // the pauses
  ndi::Library& library;
  const Settings& settings;
  OutputTask output;
};

class MainLoop {
 public:
  // Starts with the start-up's finder, marked ready.
  MainLoop(const LoopParts& parts, std::unique_ptr<ndi::Finder> finder);

  // Runs turn after turn; returns when a signal asked for the exit, at the next look at `exit_loop`.
  void Run();

  // The number of sources the last search found.
  std::uint32_t no_sources() const { return no_sources_.load(); }

 private:
  enum class Next { kSearchAgain, kOutput, kExit };
  // One search, and what follows it.
  Next Search();
  // Confirms the choice against the sources just found: by name, its new position as its id.
  void Confirm();
  bool Exiting() const { return parts_.termination.exit_loop.load(); }

  LoopParts parts_;
  std::unique_ptr<ndi::Finder> finder_;
  bool finder_ready_ = true;
  std::atomic<std::uint32_t> no_sources_{0};
};

}  // namespace ndirelay
