#include "src/streamer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "src/audio_tasks.h"
#include "src/grpc_server.h"
#include "src/main_loop.h"
#include "src/message_spacing.h"
#include "src/options.h"
#include "src/shared_state.h"
#include "src/termination.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;

// How long the exit waits for the input task.
constexpr auto kTaskGrace = 2s;

}  // namespace

int RunStreamer(const std::vector<std::string>& args, ndi::Library& library, Logger& logger, basekit::Clock& clock,
                const Logger::Output& print) {
  NDI_LOG_AS(logger, "main", LogLevel::INFO, "Avvio NDI-Relay");
  print("NDI ALSA Version: " + std::to_string(kVersion) + "\n");
  print(library.version() + "\n");

  SharedState state(logger);
  MessageSpacing spacing(clock);
  Termination termination;
  NDI_LOG_AS(logger, "main", LogLevel::DEBUG, "Inizializzo stato");
  state.initialize_state();
  NDI_LOG_AS(logger, "main", LogLevel::DEBUG, "Stato inizializzato");
  state.print_state();

  Settings settings;
  const std::unique_ptr<SignalTask> signals = setup_signal_handlers(termination, state, logger);
  print("Program is running. Press Ctrl+C to exit.\n");
  ParseOptions(args, settings, logger);

  const std::string address = settings.Address();
  NDI_LOG_AS(logger, "main", LogLevel::DEBUG, "GRPC Server address: " + address + "\n");
  std::jthread server([&, file_path = settings.file_path](std::stop_token stop) {
    if (!GrpcServer(address, file_path, {state, spacing, logger, clock}, stop)) fail_termination(termination, state);
  });

  if (!library.initialize()) {
    NDI_LOG_AS(logger, "main", LogLevel::ERROR, "Cannot initialise the NDI library");
    return 1;
  }
  std::unique_ptr<ndi::Finder> finder = library.find_create();
  if (!finder) {
    NDI_LOG_AS(logger, "main", LogLevel::ERROR, "Cannot create the NDI finder");
    return 1;
  }

  std::optional<std::future<void>> input_done;
  if (settings.input_channels > 0) {
    NDI_LOG_AS(logger, "main", LogLevel::DEBUG, "Starting Audio Input ...");
    std::packaged_task<void()> input([&, device = settings.input_device_name, gain = settings.input_gain_dB] {
      process_input(device, kSenderName, gain, library, termination, logger);
    });
    input_done = input.get_future();
    std::thread(std::move(input)).detach();
  } else {
    NDI_LOG_AS(logger, "main", LogLevel::DEBUG, "Channel 0, Audio Input down ...");
  }

  {
    const OutputTask output = [&](std::string device, std::string source_name, float gain_dB) {
      process_output(device, source_name, gain_dB, library, state, logger);
    };
    MainLoop loop({state, termination, logger, clock, library, settings, output}, std::move(finder));
    loop.Run();

    // The exit: the input task is told to stop, the server stops (the last-connection file stays),
    // and the process ends once the tasks that use its objects have ended.
    termination.StopInput();
    server.request_stop();
    server.join();
    if (input_done && input_done->wait_for(kTaskGrace) != std::future_status::ready) {
      NDI_LOG_AS(logger, "main", LogLevel::ERROR, "The input task did not end, leaving without it");
      std::fflush(stdout);
      std::_Exit(termination.status.load());
    }
  }  // the finder is released with the loop
  return termination.status.load();
}

}  // namespace ndirelay
