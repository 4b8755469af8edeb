// The DSP area's autosend relay under load: simhal in this process sends one meter at 50 readings a
// second, the built serpiogate program (its own process, so that its CPU time is its own) relays
// them to 100 websocket clients on /dsp/ws/autosend for 30 s. It prints the readings simhal sent,
// what each client received (every client should receive every reading), the p50/p99/max delay from
// simhal's write of a reading to a client's read of it, and the gateway's CPU share of one core;
// beside them, as the baseline of the same run, the delay of a gRPC client of simhal's stream in
// this process.
//   bench_serpiogate_dsp [-seconds 30] [-clients 100] [-interval 20] [-serpiogate path]
//
// Each reading is told apart by its value: the hook simhal calls before it writes a reading sets the
// level of the next one, so reading k carries the value -100 + (k mod 1000) / 10.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/logger.h"
#include "basekit/options.h"
#include "http_client.h"
#include "ws_reader.h"
#include "progtest/port.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"

#ifndef SERPIOGATE_BINARY
#define SERPIOGATE_BINARY ""
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCycle = 1000;  // readings before a value comes again (20 s at 50 a second)

float ValueOf(std::int64_t k) { return -100.0f + static_cast<float>(k % kCycle) / 10.0f; }
int ResidueOf(float value) { return static_cast<int>(std::lround((value + 100.0f) * 10.0f)) % kCycle; }

// What simhal sent: the write time of reading k.
class Sent {
 public:
  void Record(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    times_.push_back(at);
  }
  std::int64_t Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(times_.size());
  }
  std::vector<Clock::time_point> Times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

// A reading as a client received it.
struct Received {
  Clock::time_point at;
  int residue;
};

// The reading a received value names: the latest one sent before it was received with that residue.
std::int64_t Match(const std::vector<Clock::time_point>& sent, const Received& got) {
  const auto upto = std::upper_bound(sent.begin(), sent.end(), got.at) - sent.begin();
  for (std::int64_t k = upto - 1; k >= 0 && k >= upto - 2 * kCycle; --k) {
    if (k % kCycle == got.residue) return k;
  }
  return -1;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// ---- The gateway as a process ----------------------------------------------------------------------

class Gateway {
 public:
  Gateway(const std::string& binary, int port, const std::string& hal, const fs::path& folder) {
    fs::create_directories(folder / "web");
    std::ofstream(folder / "web" / "index.html") << "bench";
    std::vector<std::string> args = {binary, "-port", std::to_string(port), "-static", (folder / "web").string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"DSP_GRPC_SERVER_URL=" + hal,
                                    "AMPLIFIER_CONFIGURATION_FILE_PATH=" + (folder / "amplifier.json").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with("DSP_GRPC_SERVER_URL=")) env.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder / "serpiogate.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Gateway() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0; }

  // User and system CPU time of the process so far, in seconds.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
      if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  for (const auto until = Clock::now() + timeout; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
    if (condition()) return true;
  }
  return condition();
}

struct Row {
  std::string name = {};
  std::int64_t expected = 0;                 // readings each receiver should have had
  std::vector<std::int64_t> received = {};   // per receiver
  std::vector<double> delays = {};           // milliseconds, every reading of every receiver
  std::int64_t unmatched = 0;
};

void Print(const Row& row) {
  const auto [fewest, most] = std::ranges::minmax(row.received);
  std::int64_t complete = 0;
  for (auto count : row.received) complete += count >= row.expected ? 1 : 0;
  std::printf("%-26s %9lld %10zu %9lld %9lld %9lld %9.3f %9.3f %9.3f\n", row.name.c_str(),
              static_cast<long long>(row.expected), row.received.size(), static_cast<long long>(complete),
              static_cast<long long>(fewest), static_cast<long long>(most), Percentile(row.delays, 0.50),
              Percentile(row.delays, 0.99), Percentile(row.delays, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30, clients = 100, interval = 20;
  std::string binary;
  basekit::OptionSet options(argv[0]);
  options.Int("seconds", &seconds, 30, "how long the readings flow");
  options.Int("clients", &clients, 100, "websocket clients of /dsp/ws/autosend");
  options.Int("interval", &interval, 20, "milliseconds between readings");
  options.String("serpiogate", &binary, SERPIOGATE_BINARY, "the gateway program");
  options.ParseOrExit(argc, argv);
  basekit::Logger log(basekit::LogStyle::kPlain);

  // simhal, with the hook that times each reading and gives the next one its value. One stream is
  // open at a time, so that reading k is the k-th the hook sees.
  Sent* sent = nullptr;
  std::mutex sent_mutex;
  simhal::SimHal* hal_pointer = nullptr;
  std::atomic<std::int64_t> next{0};
  auto started_hal = simhal::SimHal::Start(
      {.autosend_interval = std::chrono::milliseconds(interval),
       .status_interval = std::chrono::hours(1),
       .on_autosend = [&](const std::string&, const std::string&, float) {
         {
           std::lock_guard lock(sent_mutex);
           if (sent != nullptr) sent->Record(Clock::now());
         }
         if (hal_pointer != nullptr) hal_pointer->SetMeterLevel("input", "CHL001", ValueOf(++next));
       }});
  if (!started_hal) log.Fatal("simhal: %v", started_hal.error());
  auto& hal = **started_hal;
  hal_pointer = &hal;
  // Starts counting readings afresh, from value 0.
  const auto restart = [&](Sent* into) {
    std::lock_guard lock(sent_mutex);
    sent = into;
    next = 0;
    hal.SetMeterLevel("input", "CHL001", ValueOf(0));
  };
  const auto rows = [&](const std::string& name, Sent& from, const std::vector<std::vector<Received>>& lists) {
    const auto times = from.Times();
    Row row{.name = name, .expected = static_cast<std::int64_t>(times.size())};
    for (const auto& list : lists) {
      std::int64_t count = 0;
      for (const auto& reading : list) {
        const std::int64_t k = Match(times, reading);
        if (k < 0) {
          ++row.unmatched;
          continue;
        }
        ++count;
        row.delays.push_back(std::chrono::duration<double, std::milli>(reading.at - times[static_cast<std::size_t>(k)]).count());
      }
      row.received.push_back(count);
    }
    return row;
  };

  // ---- The baseline: a gRPC client of the stream in this process ----
  auto channel = grpc::CreateChannel(hal.Address(), grpc::InsecureChannelCredentials());
  auto stub = serverProtoFiles::DspFunctions::NewStub(channel);
  const auto meter = [&](bool on) {
    grpc::ClientContext context;
    serverProtoFiles::DoubleParameterRequest request;
    request.set_parameter1("CHL001");
    request.set_parameter2("INPUT");
    serverProtoFiles::GenericResponse reply;
    const auto status = on ? stub->StartAutosendData(&context, request, &reply) : stub->StopAutosendData(&context, request, &reply);
    if (!status.ok()) log.Fatal("cannot switch the meter: %s", status.error_message());
  };
  Sent direct_sent;
  std::vector<std::vector<Received>> direct_got(1);
  {
    grpc::ClientContext context;
    auto stream = stub->GetAutosendData(&context, serverProtoFiles::EmptyRequest());
    std::jthread reader([&] {
      serverProtoFiles::AutosendData data;
      while (stream->Read(&data)) direct_got[0].push_back({Clock::now(), ResidueOf(data.value())});
    });
    if (!hal.WaitForStreams("GetAutosendData", 1, 10s)) log.Fatal("the direct stream did not open");
    restart(&direct_sent);
    meter(true);
    std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 5)));
    meter(false);
    std::this_thread::sleep_for(500ms);
    restart(nullptr);
    context.TryCancel();
  }
  if (!WaitUntil([&] { return hal.OpenStreams("GetAutosendData") == 0; })) log.Fatal("the direct stream stays open");
  const Row baseline = rows("direct gRPC stream (base)", direct_sent, direct_got);

  // ---- The gateway ----
  const fs::path folder = fs::temp_directory_path() / ("bench_serpiogate_dsp." + std::to_string(::getpid()));
  const int port = progtest::FreePort();
  Gateway gateway(binary, port, hal.Address(), folder);
  if (!gateway.Running()) log.Fatal("cannot start %s", binary);
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    up = static_cast<bool>(serpiogate::testing::HttpClient::Connect(port));
    if (!up) std::this_thread::sleep_for(25ms);
  }
  if (!up) log.Fatal("the gateway does not answer on port %d (see %s)", port, (folder / "serpiogate.log").string());
  // The gateway's relay opens its stream at start.
  if (!hal.WaitForStreams("GetAutosendData", 1, 10s)) log.Fatal("the gateway did not open the autosend stream");

  // The clients, each on a thread of its own that reads until its connection ends.
  std::vector<std::vector<Received>> got(static_cast<std::size_t>(clients));
  std::vector<std::unique_ptr<serpiogate::testing::WsClient>> sockets;
  std::vector<std::jthread> readers;
  for (int i = 0; i < clients; ++i) {
    auto socket = std::make_unique<serpiogate::testing::WsClient>();
    const std::string source = "127.0.1." + std::to_string(1 + i % 250);
    if (!socket->Connect(port, "/dsp/ws/autosend", source)) log.Fatal("websocket client %d cannot connect", i);
    readers.emplace_back([socket = socket.get(), &list = got[static_cast<std::size_t>(i)]] {
      std::string message;
      while (socket->Next(message)) {
        const auto at = Clock::now();
        const auto value = message.find("\"Value\":");
        if (value == std::string::npos) continue;
        list.push_back({at, ResidueOf(std::stof(message.substr(value + 8)))});
      }
    });
    sockets.push_back(std::move(socket));
  }
  std::this_thread::sleep_for(500ms);  // every client is in the hub's table

  Sent relayed_sent;
  serpiogate::testing::HttpClient http = std::move(*serpiogate::testing::HttpClient::Connect(port, "127.0.2.1"));
  restart(&relayed_sent);
  const double cpu_before = gateway.CpuSeconds();
  const auto from = Clock::now();
  auto start = http.Request("PUT", "/dsp/autosend/start/CHL001/INPUT");
  if (!start || start->status != 200) {
    log.Fatal("cannot start the meter: %s", start ? std::to_string(start->status) + " " + start->body : start.error().Text());
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto stop = http.Request("PUT", "/dsp/autosend/stop/CHL001/INPUT");
  if (!stop || stop->status != 200) log.Fatal("cannot stop the meter");
  const auto until = Clock::now();
  const double cpu_after = gateway.CpuSeconds();
  std::this_thread::sleep_for(1s);  // the last readings arrive
  restart(nullptr);
  for (auto& socket : sockets) socket->Close();
  readers.clear();
  const Row relayed = rows("gateway websocket", relayed_sent, got);

  const double wall = std::chrono::duration<double>(until - from).count();
  std::printf("%d readings a second for %d s to %d websocket clients of serpiogate on port %d\n", 1000 / interval,
              seconds, clients, port);
  std::printf("%-26s %9s %10s %9s %9s %9s %9s %9s %9s\n", "receiver", "sent", "receivers", "complete", "fewest",
              "most", "p50 ms", "p99 ms", "max ms");
  Print(baseline);
  Print(relayed);
  std::printf("gateway CPU: %.2f s in %.1f s, %.2f %% of one core\n", cpu_after - cpu_before, wall,
              100.0 * (cpu_after - cpu_before) / wall);
  if (relayed.unmatched + baseline.unmatched > 0) {
    std::printf("readings that matched no reading sent: %lld\n", static_cast<long long>(relayed.unmatched + baseline.unmatched));
  }
  fs::remove_all(folder);
  return 0;
}
