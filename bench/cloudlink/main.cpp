// cloudlink as a process started from the build, bootstrapped against the cloud's stand-in and
// connected to the real broker over TLS, among the built daemons it reads (simhal and the stand-ins
// in simpeers, confhub, presetvault, labelsmith):
//   1. its private memory (Private_Dirty of /proc/PID/smaps_rollup) once connected, and its CPU use
//      at rest over a window (the hub's keep-alive still makes a diff report every 10 to 15 s);
//   2. full reports: an accepted message without state, published by the shadow, to the full report
//      received by the shadow, one after the other: reports per second, p50 and p99;
//   3. beside them, the same peer calls made directly in this process: cloudlink's own clients at the
//      same daemons gathering one report's data (StateReports::Gather), per second, p50 and p99.
// Usage: bench_cloudlink [reports, 300] [rest window in seconds, 30]

#include <grpcpp/grpcpp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "cloudlink.grpc.pb.h"
#include "config/settings.h"
#include "mqtt/cloud_services.h"
#include "progtest/proc.h"
#include "progtest/temp_folder.h"
#include "reports/state_report.h"
#include "sections/readers.h"
#include "stack.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using cloudlink::testing::DeviceStack;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_cloudlink: %s\n", why.c_str());
  std::exit(1);
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool IsConnected(cloudlinkproto::CloudlinkService::Stub& stub) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 5s);
  cloudlinkproto::Boolean flag;
  return stub.IsConnected(&context, {}, &flag).ok() && flag.value();
}

bool IsFullReport(const std::string& payload) {
  const auto document = nlohmann::json::parse(payload, nullptr, false);
  return document.is_object() && document.contains("state") && document["state"].contains("reported") &&
         document["state"]["reported"].size() == 16;
}

struct Run {
  std::vector<double> ms;
  Clock::duration total{};
};

void Print(const char* what, const Run& run) {
  const double per_second = static_cast<double>(run.ms.size()) / std::chrono::duration<double>(run.total).count();
  std::printf("%-52s %9.1f %9.3f %9.3f\n", what, per_second, Percentile(run.ms, 0.5), Percentile(run.ms, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const int reports = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rest_seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  progtest::TempFolder folder("bench_cloudlink");
  DeviceStack stack(folder);
  if (!stack.Error().empty() || !stack.StartBroker() || !stack.StartCloudlink(false)) Fail(stack.Error());
  auto stub = cloudlinkproto::CloudlinkService::NewStub(stack.CloudlinkChannel());
  const auto patience = Clock::now() + 60s;
  while (!IsConnected(*stub)) {
    if (Clock::now() > patience) Fail("cloudlink did not connect: " + stack.cloudlink().Err());
    std::this_thread::sleep_for(100ms);
  }
  const pid_t pid = stack.cloudlink().Pid();

  // At rest, connected.
  std::this_thread::sleep_for(5s);
  const long idle_kb = progtest::SmapsKb(pid, "Private_Dirty");
  const long ticks_before = progtest::CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(rest_seconds));
  const double cpu_percent = 100.0 * static_cast<double>(progtest::CpuTicks(pid) - ticks_before) /
                             static_cast<double>(::sysconf(_SC_CLK_TCK)) / rest_seconds;

  // Full reports through the broker, one after the other.
  cloudside::ShadowService& shadow = stack.shadow();
  Run through_broker;
  const auto broker_start = Clock::now();
  for (int i = 0; i < reports; ++i) {
    std::size_t seen = shadow.Documents().size();
    const auto sent = Clock::now();
    shadow.PublishAccepted(DeviceStack::kPrefix, "{}");
    for (bool full = false; !full; ++seen) {
      if (!shadow.WaitForDocuments(seen + 1, 10s)) Fail("no full report came: " + stack.cloudlink().Err());
      const auto document = shadow.Documents()[seen];
      full = IsFullReport(document.payload);  // a diff report of the hub's keep-alive may come between
      if (full) through_broker.ms.push_back(Ms(document.received - sent));
    }
  }
  through_broker.total = Clock::now() - broker_start;

  // The same peer calls, made directly by cloudlink's clients in this process.
  for (const auto& [key, address] : stack.PeerAddresses()) ::setenv(key.c_str(), address.c_str(), 1);
  basekit::Logger quiet(basekit::LogStyle::kLeveled, [](std::string_view) {});
  basekit::RealClock clock;
  cloudlink::SettingsHandler settings(quiet, stack.ConfigurationFolder() + "/mqtt.json");
  cloudlink::SectionReaders readers(quiet, stack.ConfigurationFolder() + "/");
  cloudlink::CloudServices services = cloudlink::MakeCloudServices(settings, readers, quiet, clock, "/bin/false");
  cloudlink::StateReports direct(readers, settings, services, "SN-1", [](const std::string&) {}, quiet, clock);
  (void)direct.Gather({});  // the connections are made
  Run gathered;
  const auto direct_start = Clock::now();
  for (int i = 0; i < reports; ++i) {
    const auto start = Clock::now();
    (void)direct.Gather({});
    gathered.ms.push_back(Ms(Clock::now() - start));
  }
  gathered.total = Clock::now() - direct_start;

  const double per_second =
      static_cast<double>(through_broker.ms.size()) / std::chrono::duration<double>(through_broker.total).count();
  std::printf("cloudlink connected to the broker over TLS, %d full reports of %zu bytes\n", reports,
              shadow.Documents().back().payload.size());
  std::printf("%-52s %9s %9s %9s\n", "", "per s", "p50 ms", "p99 ms");
  Print("full report: accepted {} to the report at the shadow", through_broker);
  Print("the same peer calls made directly (baseline)", gathered);
  std::printf("full reports per second target: at least 20: %s\n", per_second >= 20 ? "met" : "NOT met");
  std::printf("idle private dirty memory, connected: %ld kB (target: under 6144 kB): %s\n", idle_kb,
              idle_kb >= 0 && idle_kb < 6144 ? "met" : "NOT met");
  std::printf("CPU at rest over %d s: %.2f %% of one core (target: under 0.5 %%): %s\n", rest_seconds, cpu_percent,
              cpu_percent < 0.5 ? "met" : "NOT met");
  return 0;
}
