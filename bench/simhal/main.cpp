// GetValue to simhal over loopback: p50 and p99 latency of one client, then of eight client threads
// sharing one channel (as a daemon's clients share theirs), and the calls per second of the eight.
//   bench_simhal [-seconds 2] [-threads 8] [-address host:port]
// Without -address it starts simhal in this process on a free port.

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/logger.h"
#include "basekit/options.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Result of one Measure call. Percentile indexes `micros` directly, so the vector must be in
// ascending order by the time it reaches Print.
struct Run {
  std::vector<double> micros;  // every call's latency
  double seconds = 0;
};

// Calls GetValue from `threads` threads for `seconds`, after a short warm-up of each.
Run Measure(serverProtoFiles::DspFunctions::Stub& dsp, int threads, double seconds, basekit::Logger& log) {
  serverProtoFiles::DSPGetRequest request;
  request.set_section("OUTPUT");
  request.set_channel("CHL001");
  request.set_block("VOLUME01");
  request.set_parameter("GAIN");
  // Shared by the client threads: `request` is only read, while the context and reply are made
  // anew for every call, because gRPC allows a ClientContext to serve a single RPC.
  auto call = [&] {
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    const grpc::Status status = dsp.GetValue(&context, request, &reply);
    if (!status.ok()) log.Fatal("GetValue failed: %s", status.error_message());
  };

  // One vector per thread, sized before the threads start, so each thread appends to its own
  // without a lock and the outer vector never moves under them.
  std::vector<std::vector<double>> per_thread(threads);
  std::atomic<bool> go{false};
  std::vector<std::jthread> clients;
  const auto duration = std::chrono::duration<double>(seconds);
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      // These 200 calls are not recorded, which keeps connection setup and first-call costs out of
      // the latencies.
      for (int i = 0; i < 200; ++i) call();
      while (!go.load()) std::this_thread::yield();
      // The deadline is taken per thread after its warm-up, so a slow warm-up does not shorten
      // that thread's recording.
      const auto end = Clock::now() + duration;
      // The deadline is checked before a call, not during it: a call begun just before `end` runs
      // to completion and is recorded.
      for (auto start = Clock::now(); start < end;) {
        call();
        const auto done = Clock::now();
        per_thread[t].push_back(std::chrono::duration<double, std::micro>(done - start).count());
        // The end of one call is the start of the next, so the clock is read once per call and the
        // push_back above counts towards the following latency.
        start = done;
      }
    });
  }
  const auto started = Clock::now();
  go = true;
  // Destroying a jthread joins it. This has to come before the merge below, since the threads
  // write to `per_thread` until then.
  clients.clear();  // joins
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  for (auto& latencies : per_thread) run.micros.insert(run.micros.end(), latencies.begin(), latencies.end());
  std::ranges::sort(run.micros);
  return run;
}

// Takes the element at index floor(p * n), limited to the last one. With 5 values, p = 0.50 gives
// 2.5, hence index 2, the middle; p = 1 would give 5 and is held at 4. An empty vector yields 0.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

void Print(const char* name, const Run& run) {
  std::printf("%-12s %10.1f %10.1f %12zu %12.0f\n", name, Percentile(run.micros, 0.50), Percentile(run.micros, 0.99),
              run.micros.size(), static_cast<double>(run.micros.size()) / run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  int threads = 0;
  std::string address;
  basekit::OptionSet options(argv[0]);
  options.Float("seconds", &seconds, 2, "how long each measurement runs");
  options.Int("threads", &threads, 8, "client threads of the loaded measurement");
  options.String("address", &address, "", "a running simhal to measure (default: one started in this process)");
  options.ParseOrExit(argc, argv);
  basekit::Logger log;

  // Declared outside the `if` so that a simhal started here lives until the end of main, past both
  // measurements. It stays null when an address was given.
  std::unique_ptr<simhal::SimHal> hal;
  if (address.empty()) {
    auto started = simhal::SimHal::Start();
    if (!started) log.Fatal("%v", started.error());
    hal = std::move(*started);
    address = hal->Address();
  }
  auto dsp = serverProtoFiles::DspFunctions::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));

  std::printf("simhal GetValue over %s, %.1f s each\n", address.c_str(), seconds);
  std::printf("%-12s %10s %10s %12s %12s\n", "clients", "p50 us", "p99 us", "calls", "calls/s");
  // The two measurements run one after the other on the same stub, so the single client does not
  // compete with the loaded run.
  Print("1", Measure(*dsp, 1, seconds, log));
  Print(std::to_string(threads).c_str(), Measure(*dsp, threads, seconds, log));
  return 0;
}
