// simboard: the simulated board on a pseudo-terminal, for process tests and the development stack.
#include <csignal>
#include <cstdio>
#include <thread>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "control.h"
#include "simboard/simboard.h"

namespace {

// A signal handler may write a volatile sig_atomic_t; the handler does nothing else and leaves the
// shutdown to the main loop.
volatile std::sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }

}  // namespace

// Starts the board, loads its flash if asked, then polls the control file until SIGINT or SIGTERM
// and finally writes the flash back.
int main(int argc, char** argv) {
  int baud = 115200;
  bool pacing = true;
  int seed = 1;
  std::string control_file;
  std::string call_log;
  std::string flash_file;
  bool bootloader = false;
  std::string system_root;
  basekit::OptionSet set(argc > 0 ? argv[0] : "simboard");
  set.Int("baud", &baud, 115200, "the board's line speed");
  set.Bool("pacing", &pacing, true, "move bytes no faster than the line");
  set.Int("seed", &seed, 1, "seed of the noise");
  set.String("control", &control_file, "", "control file of answers, faults and frames, re-read when it changes");
  set.String("calllog", &call_log, "", "file that every request is appended to, one JSON line each");
  set.String("flash", &flash_file, "", "file that keeps the microcontroller's flash: read at start, written at the end");
  set.Bool("bootloader", &bootloader, false, "start in the microcontroller's system bootloader");
  set.String("root", &system_root, "", "system root whose GPIO lines BOOT0 and reset restart the microcontroller");
  set.Version("simboard 0.1.0");
  set.ParseOrExit(argc, argv);

  basekit::Logger log;
  auto board = simboard::SimBoard::Start(
      {.baud = baud, .pacing = pacing, .seed = static_cast<std::uint32_t>(seed), .call_log_file = call_log,
                                          .system_root = system_root});
  if (!board) log.Fatal("%v", board.error());
  if (!flash_file.empty() || bootloader) {
    const std::string kept = flash_file.empty() ? "" : basekit::ReadFile(flash_file).value_or("");
    (*board)->Edit([&](simboard::BoardState& state) {
      state.bootloader.active = bootloader;
      // Content is taken over when it has exactly the flash's size, 64 * 2048 = 131072 bytes. A
      // missing file or one of another length leaves the flash as the board started with it.
      if (kept.size() == state.bootloader.flash.size()) state.bootloader.flash.assign(kept.begin(), kept.end());
    });
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::printf("simboard: serving on %s\n", (*board)->Path().c_str());
  // Output to a pipe or file is buffered, so without the flush a process waiting for the
  // terminal's path would not see it.
  std::fflush(stdout);

  // Starts empty, so a control file that is missing or empty at first applies nothing.
  std::string applied;
  while (!stopping) {
    if (!control_file.empty()) {
      std::string text = basekit::ReadFile(control_file).value_or("");
      if (text != applied) {
        // Remembered before parsing, so a faulty file is reported once and not every 100 ms.
        applied = text;
        // A file emptied later skips the parser and takes a default-constructed result instead.
        auto control = text.empty() ? basekit::Result<simboard::internal::Control>() : simboard::internal::ParseControl(text);
        if (control) {
          simboard::internal::Apply(*control, **board);
        } else {
          log.Error("Cannot read control file %s : %v", control_file, control.error());
        }
      }
    }
    // This is also the longest pause before a stop signal is noticed, apart from the work of a
    // round.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!flash_file.empty()) {
    // State returns its value, so the flash is copied out here before it is written.
    const simboard::Bytes flash = (*board)->State().bootloader.flash;
    if (auto kept = basekit::Write(flash_file, flash); !kept) log.Error("Cannot keep the flash in %s : %v", flash_file, kept.error());
  }
  return 0;
}
