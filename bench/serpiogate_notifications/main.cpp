// The system area's notification relay under load: the built confhub and the built serpiogate (each
// its own process, so that the gateway's CPU time is its own), 100 websocket clients on
// /system/ws/notification. The benchmark broadcasts through the hub 20 notifications a second for
// 30 s (a fader moved), then 256 back to back (a preset applied), and prints for each phase how many
// each receiver got, how many had them all, the p50/p99/max delay from the broadcast call to a
// client's read, whether any client was dropped, and the gateway's CPU share of one core; beside
// them, as the baseline of the same run, a gRPC subscriber of the hub in this process.
//   bench_serpiogate_notifications [-seconds 30] [-clients 100] [-rate 20] [-burst 256]
//                                  [-serpiogate path] [-confhub path]
//
// Notification k carries the text k as its Value, so every read is matched to its broadcast.

#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/logger.h"
#include "basekit/options.h"
#include "handler.grpc.pb.h"
#include "http_client.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "ws_reader.h"

#ifndef SERPIOGATE_BINARY
#define SERPIOGATE_BINARY ""
#endif
#ifndef CONFHUB_BINARY
#define CONFHUB_BINARY ""
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What one receiver read: notification k at `at`.
struct Read {
  Clock::time_point at;
  long k;
};

// The receiver's reads, filled by its own thread.
struct Receiver {
  std::mutex mutex;
  std::vector<Read> reads;
  std::atomic<bool> ended{false};  // the connection closed
  bool dropped = false;            // ... before the benchmark closed it

  void Add(long k) {
    const auto at = Clock::now();
    std::lock_guard lock(mutex);
    reads.push_back({at, k});
  }
  long Count(long from, long to) {
    std::lock_guard lock(mutex);
    return std::count_if(reads.begin(), reads.end(), [&](const Read& r) { return r.k >= from && r.k < to; });
  }
};

// The k of a relayed or streamed bench notification, -1 for any other (the hub's "Ping").
long KOf(const std::string& json) {
  if (json.find(R"("MessageType":"Bench")") == std::string::npos) return -1;
  const auto at = json.find(R"("Value":")");
  return at == std::string::npos ? -1 : std::stol(json.substr(at + 9));
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

struct Phase {
  std::string name;
  long from = 0;
  long to = 0;  // notifications [from, to)
};

void Print(const std::string& receiver, const Phase& phase, const std::vector<Clock::time_point>& sent,
           std::vector<std::unique_ptr<Receiver>>& receivers) {
  std::vector<double> delays;
  long complete = 0, fewest = phase.to - phase.from, most = 0, dropped = 0;
  for (auto& r : receivers) {
    const long count = r->Count(phase.from, phase.to);
    complete += count == phase.to - phase.from ? 1 : 0;
    fewest = std::min(fewest, count);
    most = std::max(most, count);
    dropped += r->dropped ? 1 : 0;
    std::lock_guard lock(r->mutex);
    for (const auto& read : r->reads) {
      if (read.k < phase.from || read.k >= phase.to) continue;
      delays.push_back(std::chrono::duration<double, std::milli>(read.at - sent[static_cast<std::size_t>(read.k)]).count());
    }
  }
  std::printf("%-10s %-22s %6ld %9zu %8ld %7ld %7ld %7ld %8.3f %8.3f %8.3f\n", phase.name.c_str(), receiver.c_str(),
              phase.to - phase.from, receivers.size(), complete, fewest, most, dropped, Percentile(delays, 0.50),
              Percentile(delays, 0.99), Percentile(delays, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30, clients = 100, rate = 20, burst = 256;
  std::string gateway_binary, confhub_binary;
  basekit::OptionSet options(argv[0]);
  options.Int("seconds", &seconds, 30, "how long the steady notifications flow");
  options.Int("clients", &clients, 100, "websocket clients of /system/ws/notification");
  options.Int("rate", &rate, 20, "steady notifications a second");
  options.Int("burst", &burst, 256, "notifications sent back to back after the steady ones");
  options.String("serpiogate", &gateway_binary, SERPIOGATE_BINARY, "the gateway program");
  options.String("confhub", &confhub_binary, CONFHUB_BINARY, "the configuration hub program");
  options.ParseOrExit(argc, argv);
  basekit::Logger log(basekit::LogStyle::kPlain);
  ::signal(SIGPIPE, SIG_IGN);

  progtest::TempFolder folder("bench_serpiogate_notifications");
  folder.Put("conf/amplifier.json", R"({"platform":"rpi4"})");
  folder.Put("web/index.html", "bench");
  const int hub_port = progtest::FreePort();
  progtest::Program hub({confhub_binary, "-http", std::to_string(hub_port), "-conf", folder.PathOf("conf") + "/", "-blob",
                         folder.PathOf("blob"), "-composite", folder.PathOf("composite.json")},
                        progtest::Files(folder.PathOf("confhub")));
  if (!hub.Started() || !progtest::WaitForPort(hub_port)) log.Fatal("confhub does not serve: %s", hub.Err());
  const std::string hub_address = "127.0.0.1:" + std::to_string(hub_port);
  const int port = progtest::FreePort();
  progtest::Program gateway({gateway_binary, "-port", std::to_string(port), "-static", folder.PathOf("web")},
                            progtest::Files(folder.PathOf("serpiogate")), {{"NOTIFICATION_GRPC_SERVER_URL", hub_address}});
  if (!gateway.Started() || !progtest::WaitForPort(port)) log.Fatal("the gateway does not serve: %s", gateway.Err());

  // The baseline: a subscriber of the hub in this process.
  auto channel = grpc::CreateChannel(hub_address, grpc::InsecureChannelCredentials());
  auto stub = protofiles::NotificationService::NewStub(channel);
  std::vector<std::unique_ptr<Receiver>> direct;
  direct.push_back(std::make_unique<Receiver>());
  grpc::ClientContext direct_context;
  auto stream = stub->OpenNotificationStream(&direct_context, protofiles::EmptyMessage());
  std::jthread direct_reader([&] {
    protofiles::Notification n;
    while (stream->Read(&n)) {
      if (n.messagetype() == "Bench") direct[0]->Add(std::stol(n.value()));
    }
    direct[0]->ended = true;
  });

  // The browsers, each from a loopback address of its own (the rate limit counts addresses apart).
  std::vector<std::unique_ptr<Receiver>> browsers;
  std::vector<std::unique_ptr<serpiogate::testing::WsClient>> sockets;
  std::vector<std::jthread> readers;
  for (int i = 0; i < clients; ++i) {
    auto socket = std::make_unique<serpiogate::testing::WsClient>();
    if (!socket->Connect(port, "/system/ws/notification", "127.0.1." + std::to_string(1 + i % 250))) {
      log.Fatal("websocket client %d cannot connect", i);
    }
    browsers.push_back(std::make_unique<Receiver>());
    readers.emplace_back([socket = socket.get(), receiver = browsers.back().get()] {
      std::string message;
      while (socket->Next(message)) {
        if (const long k = KOf(message); k >= 0) receiver->Add(k);
      }
      receiver->ended = true;
    });
    sockets.push_back(std::move(socket));
  }

  // Notification k, timed just before the call.
  const long total = static_cast<long>(rate) * seconds + burst;
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(total));
  const auto broadcast = [&](long k) {
    protofiles::Notification n;
    n.set_messagetype("Bench");
    n.set_path("bench");
    n.set_valuetype("string");
    n.set_value(std::to_string(k));
    n.set_subsystem("bench");
    grpc::ClientContext context;
    protofiles::EmptyMessage reply;
    sent[static_cast<std::size_t>(k)] = Clock::now();
    if (!stub->BroadcastNotification(&context, n, &reply).ok()) log.Fatal("the broadcast of %d failed", k);
  };
  // Every receiver is in place once the hub's keep-alive has reached them all: the gateway's stream
  // and every browser are open then (the hub pings every 5 s).
  std::this_thread::sleep_for(6s);

  const double cpu_start = static_cast<double>(progtest::CpuTicks(gateway.Pid()));
  const auto steady_start = Clock::now();
  const auto period = std::chrono::microseconds(1000000 / rate);
  long k = 0;
  for (; k < static_cast<long>(rate) * seconds; ++k) {
    std::this_thread::sleep_until(steady_start + k * period);
    broadcast(k);
  }
  std::this_thread::sleep_until(steady_start + k * period);
  const auto steady_end = Clock::now();
  const double cpu_steady = static_cast<double>(progtest::CpuTicks(gateway.Pid()));
  for (; k < total; ++k) broadcast(k);
  std::this_thread::sleep_for(2s);  // the last ones arrive
  const double cpu_end = static_cast<double>(progtest::CpuTicks(gateway.Pid()));
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (auto& r : browsers) r->dropped = r->ended;
  direct[0]->dropped = direct[0]->ended;

  direct_context.TryCancel();
  for (auto& socket : sockets) socket->Close();
  readers.clear();
  direct_reader.join();

  const Phase steady{"steady", 0, static_cast<long>(rate) * seconds};
  const Phase burst_phase{"burst", steady.to, total};
  std::printf("%d notifications a second for %d s, then %d back to back, to %d websocket clients of serpiogate\n",
              rate, seconds, burst, clients);
  std::printf("%-10s %-22s %6s %9s %8s %7s %7s %7s %8s %8s %8s\n", "phase", "receiver", "sent", "receivers",
              "complete", "fewest", "most", "dropped", "p50 ms", "p99 ms", "max ms");
  for (const auto* phase : {&steady, &burst_phase}) {
    Print("direct gRPC (base)", *phase, sent, direct);
    Print("gateway websocket", *phase, sent, browsers);
  }
  const double steady_seconds = std::chrono::duration<double>(steady_end - steady_start).count();
  std::printf("gateway CPU: %.2f s in the steady %.1f s, %.2f %% of one core; %.2f s for the burst and its end\n",
              (cpu_steady - cpu_start) / tick, steady_seconds, 100.0 * (cpu_steady - cpu_start) / tick / steady_seconds,
              (cpu_end - cpu_steady) / tick);
  return 0;
}
