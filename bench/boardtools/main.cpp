// The board tools over the simulated board, paced at 115200 baud, 10 bits a byte:
//  1. nvdump of the simulated hardware daemon's scheme (100 blocks): the walk alone in this process and
//     the built program's whole run, each beside the wire time of its frames (a block: a 10-byte
//     request and a reply of 9 bytes and the record, so 3.3 ms for a 19-byte record); target: under
//     1.2 times the wire time;
//  2. mcu_burner's programming of a 64 KiB image in blocks of 128 into a running application: target
//     under 1.1 times the wire time plus its 6 s of waits around the loader's restart.
//   bench_boardtools [-skip-burner]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/scheme.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"
#include "src/dump.h"
#include "src/mloader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBitsPerByte = 10;
constexpr double kBaud = 115200;

double WireSeconds(double bytes) { return bytes * kBitsPerByte / kBaud; }
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Values in a record of each block type of the scheme.
std::size_t ValuesOf(std::uint8_t tipo) {
  switch (tipo) {
    case 4: case 16: case 41: case 48: return 4;
    case 11: return 2;
    case 61: return 8;
    case 69: return 0;
    default: return 1;
  }
}

std::unique_ptr<simboard::SimBoard> StartBoard(basekit::Logger& log) {
  auto board = simboard::SimBoard::Start({});
  if (!board) log.Fatal("%v", board.error());
  return std::move(*board);
}

void BenchDump(basekit::Logger& log) {
  basekit::Logger quiet(basekit::LogStyle::kLeveled, [](std::string_view) {});
  dsp::Structure scheme;
  const std::string text = basekit::ReadFile(SIMHAL_SCHEME).value_or("");
  if (!dsp::DecodeDspStruct(text, scheme, {}, quiet)) log.Fatal("cannot read %s", SIMHAL_SCHEME);
  auto board = StartBoard(log);
  double wire_bytes = 0;
  std::size_t blocks_count = 0;
  board->Edit([&](simboard::BoardState& s) {
    for (const auto& [section, channels] : scheme.Sections) {
      for (const auto& [channel, blocks] : channels) {
        for (const auto& [key, block] : blocks) {
          simboard::DspBlock record{block.Tipo, static_cast<std::uint8_t>(block.Page), block.Dsp_addr, {}};
          record.values.assign(ValuesOf(block.Tipo), 0.5f);
          s.dsp.blocks[static_cast<std::uint16_t>(block.Block_n)] = record;
          wire_bytes += 10 + (3 + 4 * record.values.size()) + 9;
          ++blocks_count;
        }
      }
    }
  });
  progtest::TempFolder folder("bench-boardtools");
  std::filesystem::create_directory(folder.PathOf("walk"));
  std::filesystem::create_directory(folder.PathOf("run"));

  auto comm = wirebus::NewCommunicator(board->Path(), 1000, 115200, quiet);
  if (!comm) log.Fatal("%v", comm.error());
  // The same reads alone, without the files and the decoding: the transport's and the board's share.
  const auto reads_start = Clock::now();
  for (const auto& [section, channels] : scheme.Sections) {
    for (const auto& [channel, blocks] : channels) {
      for (const auto& [key, block] : blocks) {
        if (!comm->DspCmdGetBlockFramData(block.Block_n).ok()) log.Fatal("block %d not read", block.Block_n);
      }
    }
  }
  const double reads = Since(reads_start);
  const auto walk_start = Clock::now();
  const nvdump::Walked walked = nvdump::WalkBlocks(scheme, *comm, folder.PathOf("walk"), quiet);
  const double walk = Since(walk_start);
  (void)comm->Close();
  if (!walked.errors.empty()) log.Fatal("the walk failed: %s", walked.errors.front());
  const double wire = WireSeconds(wire_bytes);
  std::printf("nvdump   the %zu reads alone: %.3f s (wire time %.3f s, ratio %.3f)\n", blocks_count, reads, wire,
              reads / wire);
  std::printf("nvdump   walk of %zu blocks: %.3f s (wire time %.3f s, ratio %.3f; target under 1.2)\n", blocks_count, walk,
              wire, walk / wire);

  const std::string scheme_copy = folder.Put("dsp.json", text);
  const auto run_start = Clock::now();
  progtest::Program run(NVDUMP_BINARY, {"-port", board->Path(), "-scheme", scheme_copy, "-dest", folder.PathOf("run")},
                        progtest::Files(folder.PathOf("nvdump")));
  const auto status = run.Wait(std::chrono::seconds(60));
  const double whole = Since(run_start);
  if (status != 0) log.Fatal("nvdump failed: %s", run.Err());
  // The run adds the microcontroller's check: an 8-byte request and a 10-byte reply.
  const double run_wire = WireSeconds(wire_bytes + 18);
  std::printf("nvdump   whole run: %.3f s (wire time %.3f s, ratio %.3f; target under 1.2)\n", whole, run_wire,
              whole / run_wire);
}

void BenchBurner(basekit::Logger& log) {
  constexpr std::size_t kImage = 64 * 1024;
  constexpr std::size_t kBlock = 128;
  auto board = StartBoard(log);
  progtest::TempFolder folder("bench-boardtools");
  std::string image(kImage, '\0');
  for (std::size_t i = 0; i < kImage; ++i) image[i] = static_cast<char>(i * 31 + 7);
  const std::string path = folder.Put("app.bin", image);
  basekit::Logger quiet(basekit::LogStyle::kPlain, [](std::string_view) {});
  basekit::RealClock clock;
  std::ostringstream bar;
  const auto start = Clock::now();
  auto loaded = mloader::MLoader(path, board->Path(), kBlock, {clock, quiet, quiet, bar});
  const double took = Since(start);
  if (!loaded) log.Fatal("mcu_burner failed: %v", loaded.error());
  if (board->State().micro.firmware_sum_matched != true) log.Fatal("the image's sum did not match");
  // Requests are 8 bytes and their payload, result replies 9 bytes; the version reply carries 4 data bytes.
  const double bytes = (8 + 13) + (8 + 9) + (9 + 9) + (kImage / kBlock) * (8.0 + kBlock + 9) + (12 + 9);
  const double wire = WireSeconds(bytes);
  std::printf("burner   64 KiB in blocks of 128: %.3f s (wire time %.3f s + 6 s of waits; target under %.3f s)\n", took,
              wire, 1.1 * wire + 6);
}

}  // namespace

int main(int argc, char** argv) {
  bool skip_burner = false;
  basekit::OptionSet set(argc > 0 ? argv[0] : "bench_boardtools");
  set.Bool("skip-burner", &skip_burner, false, "measure nvdump only");
  set.ParseOrExit(argc, argv);
  basekit::Logger log;
  BenchDump(log);
  if (!skip_burner) BenchBurner(log);
  return 0;
}
