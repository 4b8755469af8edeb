#include "boardbus/stagefeed_loaders.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "basekit/files.h"
#include "basekit/format.h"
#include "boardbus/gpios.h"
#include "boardbus/percprinter.h"
#include "boardbus/stagefeed.h"

namespace stagefeed {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = 256;
constexpr std::uint32_t kFlashStart = 0x08000000;
constexpr std::uint32_t kLastPage = 0x0801F800;

struct Area {
  std::uint16_t n;
  std::uint16_t first;
  std::uint32_t start;
};

std::optional<Area> AreaOf(int area) {
  switch (area) {
    case 0: return Area{0xFFFF, 0, kFlashStart};
    case 1: return Area{63, 0, kFlashStart};
    case 2: return Area{0, 63, kLastPage};
    default: return std::nullopt;
  }
}

// How each board reports a failure: the rpi4 loader ends the process at most steps, the imx8 loader
// returns the failure.
struct Board {
  bool rpi;
  int boot0;
  int reset;
};

constexpr Board kRpi = {true, 26, 6};
constexpr Board kImx8 = {false, 8, 7};

// The blocks of the image as written: 256 bytes each, the last filled with 0xFF (the erased value)
// up to whole words, since the bootloader takes only word-aligned writes of whole words.
std::vector<Bytes> Blocks(const std::string& image) {
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at < image.size(); at += kBlock) {
    Bytes block(image.begin() + static_cast<std::ptrdiff_t>(at),
                image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), at + kBlock)));
    block.resize((block.size() + 3) / 4 * 4, 0xFF);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::string Elapsed(std::chrono::steady_clock::time_point since) {
  return basekit::Format("%.3fs", std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
}

basekit::Result<void> SetLines(const gpios::Gpio& boot0, const gpios::Gpio& reset, int boot, bool wait_after) {
  if (auto done = boot0.Write(boot); !done) return done;
  std::this_thread::sleep_for(10ms);
  if (auto done = reset.Write(0); !done) return done;
  std::this_thread::sleep_for(10ms);
  if (auto done = reset.Write(1); !done) return done;
  if (wait_after) std::this_thread::sleep_for(50ms);
  return {};
}

basekit::Result<void> Load(const Board& board, const std::string& file, const std::string& port, int area, bool dump,
                           bool verify, const LoaderSetup& setup) {
  basekit::Logger& log = *setup.log;
  const auto start = std::chrono::steady_clock::now();
  if (!board.rpi) log.Info("installing microcontroller firmware %s", std::filesystem::path(file).filename().string());

  // The image is read before the lines are touched: a failure here must not leave the
  // microcontroller held in its bootloader.
  auto image = basekit::ReadFile(file);
  if (!image) {
    if (board.rpi) log.Fatal("error : cannot open file %s: %s", file, image.error());
    log.Debug("error opening file %s", file);
    return std::unexpected(image.error());
  }
  if (image->empty()) return basekit::Fail(basekit::Format("firmware image %s is empty", file));

  auto boot0 = gpios::NewGpio(board.boot0, "out", log, setup.root);
  if (!boot0) return std::unexpected(boot0.error());
  auto reset = gpios::NewGpio(board.reset, "out", log, setup.root);
  if (!reset) return std::unexpected(reset.error());
  if (auto entered = SetLines(*boot0, *reset, 1, true); !entered) return entered;

  Receiver receiver(port, log);  // its destructor stops the task and closes the port on every return
  if (!receiver.OpenSerial()) log.Fatal("cannot open serial port");
  std::this_thread::sleep_for(20ms);

  if (!receiver.SendStartCmd()) {
    if (!board.rpi) {
      log.Error("error sending start cmd");
      return basekit::Fail("error sending start cmd");
    }
    log.Error("error sending START cmd");
  }
  if (auto [ok, bytes] = receiver.SendGetCmd(); !ok) {
    if (!board.rpi) {
      log.Error("error GET cmd:  %#v ", bytes);
      return basekit::Fail("error GET cmd");
    }
    log.Error("error Command GET, %#v ", bytes);
  }

  const std::optional<Area> where = AreaOf(area);
  if (!where || !receiver.SendExtendedEraseCmd(where->n, where->first)) {
    if (board.rpi) log.Fatal("error Command EXTERASE: area %d", area);
    log.Error("error EXTERASE cmd");
    return basekit::Fail("error EXTERASE cmd");
  }

  const std::vector<Bytes> blocks = Blocks(*image);
  if (!board.rpi) log.Info("sending datas ...");
  percprinter::PercPrinter progress(*setup.out);
  progress.Init(10, "=");
  progress.Start();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!receiver.SendWriteMemoryCmd(where->start + static_cast<std::uint32_t>(kBlock * i), blocks[i])) {
      if (board.rpi) log.Fatal("error command WRITEM (%d) ", i);
      log.Error("Error cmd WRITEM (%d)", i);
      return basekit::Fail(basekit::Format("Error cmd WRITEM (%d)", i));
    }
    progress.Print(static_cast<int>(100 * (i + 1) / blocks.size()));
  }
  progress.End();

  if (verify) {
    log.Info(board.rpi ? "now verifying ...\n" : "now checking program ...");
    progress.Init(10, "=");
    progress.Start();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto count = static_cast<std::uint8_t>(blocks[i].size() - 1);
      auto [ok, read] = receiver.SendReadMemoryCmd(where->start + static_cast<std::uint32_t>(kBlock * i), count);
      if (!ok) {
        if (board.rpi) log.Fatal("error command RMEM, %#v\n", read);
        // The imx8 loader ends the process here with an error line, not a fatal one.
        log.Error("Error RMEM cmd: %#v\n", read);
        std::exit(1);
      }
      if (!board.rpi) {
        if (dump) {
          log.Debug("cmd RMEM ok: %#v\n", read);
        } else {
          log.Debug("cmd RMEM ok\n");
        }
      }
      if (read != blocks[i]) {
        if (board.rpi) log.Fatal("error reading back datas: %d", i);
        log.Error("error checking datas for page %d\n", i);
        return basekit::Fail(basekit::Format("error checking datas for page %d", i));
      }
      progress.Print(static_cast<int>(100 * (i + 1) / blocks.size()));
    }
    progress.End();
  }

  receiver.SetStop(true);
  while (receiver.IsRunning()) {
    log.Debug("waiting for receiver to end ...");
    std::this_thread::sleep_for(1ms);
  }
  receiver.Close();
  if (auto left = SetLines(*boot0, *reset, 0, false); !left) return left;
  log.Info("microcontroller programmed successfully in %s", Elapsed(start));
  return {};
}

}  // namespace

basekit::Result<void> Stagefeed_rpi(const std::string& file, const std::string& port, int area, bool, bool verify,
                                    const LoaderSetup& setup) {
  return Load(kRpi, file, port, area, false, verify, setup);
}

basekit::Result<void> Stagefeed_imx8(const std::string& file, const std::string& port, int area, bool dump,
                                     bool verify, const LoaderSetup& setup) {
  return Load(kImx8, file, port, area, dump, verify, setup);
}

}  // namespace stagefeed
