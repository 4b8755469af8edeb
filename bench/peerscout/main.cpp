// peerscout under load, as a process started from the build, against buspeers' Avahi pair in
// network namespaces of the benchmark's own:
//   1. its private memory (Private_Dirty of /proc/PID/smaps_rollup) and CPU over a window at rest,
//      with the 2 s passes and one device listed;
//   2. 100 SubscribeDiscovered clients, each on its own connection: for every change of the list (a
//      device published or withdrawn on the other side, with passes of 300 ms), the spread from the
//      first client holding the new list to the last, p50 and p99 over the changes (target: p99
//      under 10 ms).
// Usage: bench_peerscout [changes] [idle-seconds]

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "buspeers/avahi.h"
#include "buspeers/namespaces.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "peerscout.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "bench_peerscout: %s\n", text.c_str());
  std::exit(1);
}

// One subscriber: the time each list length arrived.
struct Client {
  std::unique_ptr<peerscout::PeerscoutService::Stub> stub;
  grpc::ClientContext context;
  std::unique_ptr<grpc::ClientReader<peerscout::DiscoveryResult>> reader;
  std::mutex mutex;
  std::vector<std::pair<int, Clock::time_point>> arrivals;  // list length, when
  std::thread task;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 40;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  if (auto entered = buspeers::EnterOwnNamespaces(); !entered) Die(entered.error().Text());
  auto bus = buspeers::PrivateBus::Start();
  if (!bus) Die(bus.error().Text());
  auto avahi = buspeers::AvahiPair::Start(**bus);
  if (!avahi) Die(avahi.error().Text());
  if (!(*avahi)->Publish({.name = "amp-0", .host = "amp-0", .address = "10.250.0.10", .port = 4569,
                          .txt = {R"({"model":"VT-8","in":8,"out":8})"}})) {
    Die("cannot publish");
  }
  progtest::TempFolder folder("bench_peerscout");
  const int port = progtest::FreePort();
  progtest::Program peerscout({PEERSCOUT_BINARY, "-port", std::to_string(port)}, progtest::OneLog(folder.PathOf("log")),
                              (*bus)->Env());
  if (!progtest::WaitForPort(port)) Die("peerscout does not serve");
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto stub = peerscout::PeerscoutService::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
  const auto listed = [&] {
    grpc::ClientContext context;
    peerscout::DiscoveryResult result;
    return stub->Discovered(&context, peerscout::EmptyMessage(), &result).ok() ? result.devices_size() : -1;
  };
  std::printf("waiting for the start delay and the first pass (about 24 s) ...\n");
  if (!buspeers::WaitUntil([&] { return listed() == 1; }, 60s)) Die("the first device was not found");

  // 1. At rest, with the 2 s passes.
  std::this_thread::sleep_for(2s);
  const long ticks_before = progtest::CpuTicks(peerscout.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long ticks = progtest::CpuTicks(peerscout.Pid()) - ticks_before;
  const double cpu = 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_seconds;
  std::printf("idle: private dirty %ld kB (target under 4096), CPU %.2f %% over %d s (target under 0.5)\n",
              progtest::SmapsKb(peerscout.Pid(), "Private_Dirty"), cpu, idle_seconds);

  // 2. 100 subscribers, passes of 300 ms.
  peerscout::Settings fast;
  fast.set_running(true);
  fast.set_servicestring("_vantrel._tcp");
  fast.set_timeout(300);
  {
    grpc::ClientContext context;
    peerscout::EmptyMessage reply;
    if (!stub->SetSettings(&context, fast, &reply).ok()) Die("SetSettings failed");
  }
  if (!buspeers::WaitUntil([&] { return listed() == 1; }, 60s)) Die("the device did not come back");
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 100; ++i) {
    auto client = std::make_unique<Client>();
    grpc::ChannelArguments arguments;
    arguments.SetInt("grpc.channel_id", i);  // a connection of its own
    client->stub = peerscout::PeerscoutService::NewStub(
        grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments));
    client->reader = client->stub->SubscribeDiscovered(&client->context, peerscout::EmptyMessage());
    Client* self = client.get();
    client->task = std::thread([self] {
      peerscout::DiscoveryResult result;
      while (self->reader->Read(&result)) {
        const auto now = Clock::now();
        std::lock_guard lock(self->mutex);
        self->arrivals.emplace_back(result.devices_size(), now);
      }
    });
    clients.push_back(std::move(client));
  }
  std::this_thread::sleep_for(1s);  // every stream is open
  std::vector<double> spreads;
  for (int change = 0; change < changes; ++change) {
    const bool publish = change % 2 == 0;
    const int want = publish ? 2 : 1;
    for (auto& client : clients) {
      std::lock_guard lock(client->mutex);
      client->arrivals.clear();
    }
    if (publish) {
      if (!(*avahi)->Publish({.name = "amp-1", .host = "amp-1", .address = "10.250.0.11", .port = 4569, .txt = {}})) {
        Die("cannot publish");
      }
    } else if (!(*avahi)->Withdraw("amp-1")) {
      Die("cannot withdraw");
    }
    std::vector<Clock::time_point> times;
    const bool all = buspeers::WaitUntil([&] {
      times.clear();
      for (auto& client : clients) {
        std::lock_guard lock(client->mutex);
        for (const auto& [length, when] : client->arrivals) {
          if (length == want) times.push_back(when);
        }
      }
      return times.size() == clients.size();
    }, 30s);
    if (!all) Die("not every subscriber received change " + std::to_string(change));
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    spreads.push_back(std::chrono::duration<double, std::milli>(*last - *first).count());
  }
  std::printf("100 subscribers, %d changes: spread from the first to the last client p50 %.2f ms, p99 %.2f ms "
              "(target: p99 under 10 ms)\n",
              changes, Percentile(spreads, 0.5), Percentile(spreads, 0.99));
  for (auto& client : clients) client->context.TryCancel();
  for (auto& client : clients) client->task.join();
  return 0;
}
