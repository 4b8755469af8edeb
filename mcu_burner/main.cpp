// mcu_burner: programs the microcontroller's application over the board bus.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "basekit/clock.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "src/elapsed.h"
#include "src/mloader.h"

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  bool version = false;
  std::string file;
  std::string port;
  std::uint64_t block_size = 128;
  basekit::OptionSet set(argc > 0 ? argv[0] : "mcu_burner");
  set.Bool("v", &version, false, "prints current version");
  set.String("file", &file, "", "binary file with the application firmware");
  set.String("port", &port, "COM1", "communication port , on windows is COM* , on linux /dev/tty* ");
  set.Uint64("blsize", &block_size, 128, "data block size for sending [32, 64, 128], default 128");
  set.ParseOrExit(argc, argv);

  std::printf("mcu_burner version %s\n", mloader::kVersion);
  if (version) {
    std::printf("%s\n", mloader::kVersion);
    return 0;
  }
  if (file.empty()) {
    std::fflush(stdout);
    std::fputs(set.Usage().c_str(), stderr);
    return 0;
  }
  // Only the low 8 bits reach the microcontroller; 0 there would start its loader and then refuse
  // every block, leaving it without an application.
  const auto block = static_cast<std::uint8_t>(block_size);
  if (block == 0) {
    std::fflush(stdout);
    std::fputs(basekit::Format("invalid value \"%d\" for flag -blsize: its low 8 bits are 0\n%s", block_size, set.Usage())
                   .c_str(),
               stderr);
    return 2;
  }
  std::fflush(stdout);

  basekit::Logger process_log(basekit::LogStyle::kPlain);
  basekit::Logger log;
  basekit::RealClock clock;
  if (auto loaded = mloader::MLoader(file, port, block, {clock, process_log, log}); !loaded) {
    std::fflush(stdout);
    process_log.Fatal("%v", loaded.error());
  }
  std::printf("Firmware caricato con successo in %s\n",
              mloader::FormatElapsed(std::chrono::steady_clock::now() - started).c_str());
  return 0;
}
