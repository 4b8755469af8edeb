#include "src/main_loop.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace ndirelay {
namespace {

using namespace std::chrono_literals;

// Both pauses of the cool-down after an output phase.
constexpr auto kCoolDown = 1500ms;

}  // namespace

MainLoop::MainLoop(const LoopParts& parts, std::unique_ptr<ndi::Finder> finder)
    : parts_(parts), finder_(std::move(finder)) {}

void MainLoop::Run() {
  SharedState& state = parts_.state;
  std::atomic<bool>& running = parts_.termination.running;
  const auto pause = [&](std::chrono::milliseconds duration) {
    if (duration > 0ms) parts_.clock.SleepFor(duration);
  };
  const std::chrono::milliseconds timeout(parts_.settings.defaultTimeout);

  for (;;) {
    // A signal that came during the cool-down: the copy below would undo its lowered `running`.
    if (Exiting()) return;
    running.store(state.getRunning());
    if (!running.load()) {
      if (!finder_ready_) {
        NDI_LOG_AS(parts_.logger, "main", LogLevel::INFO, "Inizializzazione finder");
        state.updateFind(true);
        parts_.library.initialize();
        std::unique_ptr<ndi::Finder> finder = parts_.library.find_create();
        if (finder) finder_ = std::move(finder);  // the one it replaces is released here
        if (Exiting()) return;
        if (!finder) {
          NDI_LOG_AS(parts_.logger, "main", LogLevel::ERROR, "Cannot create the NDI finder, trying again");
          pause(std::max(timeout, std::chrono::milliseconds(kCoolDown)));
          continue;
        }
      }
      for (;;) {
        const Next next = Search();
        if (next == Next::kExit) return;
        if (next == Next::kOutput) break;
      }
    }

    const std::vector<Source> current = state.getCurrentConnection();
    if (current.empty()) {
      // Running with nothing to play (the choice was not found again, or a Disconnect came between
      // two reads): drop the flag and search, rather than play nothing every 3 s.
      state.updateRunning(false);
      running.store(false);
      continue;
    }
    state.updateFind(false);
    NDI_LOG_AS(parts_.logger, "main", LogLevel::DEBUG, "Starting Audio Output ...");
    std::thread output;
    if (!parts_.settings.output_device_name.empty() && !current.front().name.empty()) {
      output = std::thread(parts_.output, parts_.settings.output_device_name, current.front().name,
                           parts_.settings.output_gain_dB);
    }
    state.updateConnected(true);
    if (output.joinable()) {
      NDI_LOG_AS(parts_.logger, "main", LogLevel::INFO, "Riproduzione audio in corso");
      output.join();
    }
    pause(kCoolDown);
    if (!running.load()) {
      no_sources_.store(0);
      if (Exiting()) return;
      finder_ready_ = false;
    }
    pause(kCoolDown);
  }
}

MainLoop::Next MainLoop::Search() {
  SharedState& state = parts_.state;
  std::atomic<bool>& running = parts_.termination.running;
  const std::uint32_t timeout = parts_.settings.defaultTimeout;

  NDI_LOG_AS(parts_.logger, "main", LogLevel::INFO, "Looking for sources...");
  finder_->wait_for_sources(timeout);
  const std::vector<ndi::SourceDescriptor> found = finder_->get_current_sources();
  no_sources_.store(static_cast<std::uint32_t>(found.size()));
  NDI_LOG_AS(parts_.logger, "main", LogLevel::INFO, Block({"Sources", "N°: " + std::to_string(no_sources_.load())}));
  state.updateSources({});
  if (Exiting()) return Next::kExit;

  if (!found.empty()) {
    std::vector<Source> sources;
    for (std::size_t i = 0; i < found.size(); ++i)
      sources.push_back({found[i].url_address, std::to_string(i), found[i].ndi_name});
    state.updateSources(sources);
    running.store(state.getRunning());
    const bool search_running = running.load();
    if (timeout > 0) parts_.clock.SleepFor(std::chrono::milliseconds(timeout));
    if (search_running) Confirm();
  }
  finder_ready_ = true;
  return running.load() ? Next::kOutput : Next::kSearchAgain;
}

void MainLoop::Confirm() {
  SharedState& state = parts_.state;
  const std::vector<Source> current = state.getCurrentConnection();
  // By name: a position names another source once one before it has left the network.
  const std::optional<Source> chosen =
      current.empty() ? std::nullopt : state.findSourceByName(current.front().name);
  if (chosen) {
    state.updateCurrentConnection({*chosen});
    state.updateRunning(true);
    state.updateSources({});
    return;
  }
  if (!current.empty()) NDI_LOG_AS(parts_.logger, "main", LogLevel::DEBUG, "Non trovato niente");
  state.updateCurrentConnection({});
  // Nothing left to play: search again rather than play nothing.
  state.updateRunning(false);
  parts_.termination.running.store(false);
}

}  // namespace ndirelay
