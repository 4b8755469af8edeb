// The board bus over the built simboard program:
//  1. a raw version query (8-byte request, 13-byte reply: 21 bytes of 10 bits at 115200 baud, 1.82 ms
//     on the wire) on a paced line: p50 and p99 of the round trip (targets: under 2.0 and 2.8 ms);
//  2. the same on an unpaced line: the host's own overhead;
//  3. loading a 64 KiB DSP program in blocks of 128 on the paced line (512 blocks of 136 + 9 bytes;
//     with start and end about 74 300 bytes, 6.45 s on the wire): target under 7.1 s;
//  4. writing a 100 000-byte image into the microcontroller's flash through its bootloader, paced
//     at 115200 baud with a parity bit (11 bits a byte), without and with the read-back: 104 718 and
//     209 410 bytes on the wire, 10.00 s and 20.00 s; targets 11.26 s and 22.26 s (1.1 times the
//     wire time, the loader's fixed waits of 0.16 s and one read time-out);
//  5. a transport open 10 s without traffic: the share of a core it uses (target: under 0.5 %) and
//     how often its receiver wakes (target: at most 11 times a second).
//   bench_boardbus [-queries 2000] [-idle 10] [-simboard <path of the program>]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/options.h"
#include "boardbus/dsploader.h"
#include "boardbus/stagefeed_loaders.h"
#include "boardbus/wirebus.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kVersionAnswer[] = R"({"answers": [{"address": 128, "command": 128, "data": [1, 4, 10, 0, 0]}]})";

struct Board {
  progtest::TempFolder folder{"bench-boardbus"};
  std::string control = folder.Put("control.json", kVersionAnswer);
  std::unique_ptr<progtest::Program> program;
  std::string path;

  Board(const std::string& binary, bool pacing, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-pacing=" + std::string(pacing ? "true" : "false"), "-control", control};
    args.insert(args.end(), more.begin(), more.end());
    program = std::make_unique<progtest::Program>(binary, args, progtest::Files(folder.PathOf("simboard")));
    for (auto until = Clock::now() + 5s; Clock::now() < until && path.empty(); std::this_thread::sleep_for(10ms)) {
      const std::string out = program->Out();
      const std::string prefix = "simboard: serving on ";
      if (auto at = out.find(prefix); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        path = out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
      }
    }
  }
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void RoundTrips(const std::string& binary, bool pacing, int queries, basekit::Logger& log) {
  Board board(binary, pacing);
  if (board.path.empty()) log.Fatal("simboard did not start: %s", board.program->Err());
  std::this_thread::sleep_for(300ms);  // the control file is read
  auto bus = wirebus::SetUpConnection(board.path, 1000, 115200, log);
  if (!bus) log.Fatal("%v", bus.error());
  std::vector<double> ms;
  for (int i = 0; i < queries + 50; ++i) {
    const auto start = Clock::now();
    const wirebus::Reply reply = (*bus)->Send(0x80, wirebus::kMicroAddress, {});
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply.ok()) log.Fatal("version query failed: %v", *reply.error);
    if (i >= 50) ms.push_back(took);  // the first ones warm up both sides
  }
  std::printf("%-8s version query  p50 %.3f ms  p99 %.3f ms  (%d queries)\n", pacing ? "paced" : "unpaced",
              Percentile(ms, 0.5), Percentile(ms, 0.99), queries);
}

void ProgramLoad(const std::string& binary, basekit::Logger& log) {
  Board board(binary, true);
  if (board.path.empty()) log.Fatal("simboard did not start: %s", board.program->Err());
  auto comm = wirebus::NewCommunicator(board.path, 5000, 115200, log);
  if (!comm) log.Fatal("%v", comm.error());
  std::string program(64 * 1024, '\0');
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 131 + 7);
  board.folder.Put("program.boot", program);
  std::ostringstream progress;
  const auto start = Clock::now();
  auto loaded = dsploader::ProgLoader(board.folder.Root(), "program.boot", 128, *comm, log, progress);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!loaded) log.Fatal("%v", loaded.error());
  // Each exchange: the request's 8 bytes of frame around its payload, the 9-byte result reply.
  const double bytes = (8 + 9) + 512.0 * (128 + 8 + 9) + (8 + 4 + 9);
  const double wire = bytes * 10 / 115200;
  std::printf("load     64 KiB program in blocks of 128: %.2f s (wire time %.2f s, ratio %.3f)\n", seconds, wire,
              seconds / wire);
}

void FlashImage(const std::string& binary, basekit::Logger& log) {
  progtest::TempFolder root("bench-lines");
  root.Put("sys/firmware/devicetree/base/model", "QMB-PRO");
  root.Put("sys/class/gpio/export", "");
  for (int pin : {8, 7}) root.Put("sys/class/gpio/gpio" + std::to_string(pin) + "/value", "0\n");
  Board board(binary, true, {"-root", root.Root()});
  if (board.path.empty()) log.Fatal("simboard did not start: %s", board.program->Err());
  std::string image(100000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
  const std::string file = board.folder.Put("image.bin", image);
  basekit::Logger quiet(basekit::LogStyle::kLeveled, [](std::string_view) {});
  std::ostringstream progress;
  const stagefeed::LoaderSetup setup{.log = &quiet, .out = &progress, .root = root.Root()};
  const double wire_bytes[] = {104718, 209410};
  for (bool verify : {false, true}) {
    const auto start = Clock::now();
    auto loaded = stagefeed::Stagefeed_imx8(file, board.path, 0, false, verify, setup);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!loaded) log.Fatal("%v", loaded.error());
    const double wire = wire_bytes[verify ? 1 : 0] * 11 / 115200;
    std::printf("flash    100 000-byte image%s: %.2f s (wire time %.2f s, target %.2f s)\n", verify ? " with read-back" : "",
                seconds, wire, 1.1 * wire + 0.16 + 0.1);
    std::this_thread::sleep_for(500ms);  // the application restarts
  }
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Voluntary context switches of every thread of this process: how often they slept and woke.
long Wakeups() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
    }
  }
  return total;
}

void Idle(const std::string& binary, int seconds, basekit::Logger& log) {
  Board board(binary, true);
  if (board.path.empty()) log.Fatal("simboard did not start: %s", board.program->Err());
  auto bus = wirebus::SetUpConnection(board.path, 1000, 115200, log);
  if (!bus) log.Fatal("%v", bus.error());
  std::this_thread::sleep_for(500ms);
  const double cpu = CpuSeconds();
  const long wakeups = Wakeups();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double used = CpuSeconds() - cpu;
  // The main thread's one sleep is not the receiver's.
  const double per_second = static_cast<double>(Wakeups() - wakeups - 1) / wall;
  std::printf("idle     %d s: %.3f %% of a core, receiver wakes %.1f times a second\n", seconds,
              100.0 * used / wall, per_second);
}

}  // namespace

int main(int argc, char** argv) {
  int queries = 2000;
  int idle = 10;
  std::string binary = SIMBOARD_BINARY;
  basekit::OptionSet set(argc > 0 ? argv[0] : "bench_boardbus");
  set.Int("queries", &queries, 2000, "version queries per line");
  set.Int("idle", &idle, 10, "seconds of the idle measurement");
  set.String("simboard", &binary, SIMBOARD_BINARY, "path of the simboard program");
  set.ParseOrExit(argc, argv);
  basekit::Logger log;
  RoundTrips(binary, true, queries, log);
  RoundTrips(binary, false, queries, log);
  ProgramLoad(binary, log);
  FlashImage(binary, log);
  Idle(binary, idle, log);
  return 0;
}
