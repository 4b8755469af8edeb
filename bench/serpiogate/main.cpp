// The gateway under load: a trivial route and a route that calls simhal through gRPC, each measured
// with one request in flight (latency) and with many keep-alive connections from many loopback
// addresses (requests per second), beside the direct gRPC call to simhal measured in the same run;
// then the built serpiogate program: its idle private memory, and its DSP area's GetValue route;
// its static index page with and without 2,000 slow connections held open (its threads and resident
// memory beside), and its private memory after a load of 2,048 connections ends; last the trivial
// route again, on a server whose threads are pinned to four cores.
//   bench_serpiogate [-seconds 2] [-addresses 512] [-threads 4] [-address host:port] [-serpiogate path]
//
// The gateway runs in this process with its whole middleware chain (access log to /dev/null, fault
// recovery, CORS, rate limit, static folder) on the real server. Each loopback address has its own
// rate limit of 100 requests a second, so the load spreads over many addresses and keeps each below
// 90 a second: every refused request (429) is counted and shown.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "basekit/text.h"
#include "frame/answers.h"
#include "frame/gateway.h"
#include "frame/marshal_proto.h"
#include "webserve/server.h"
#include "http_client.h"
#include "progtest/port.h"
#include "rpc/dial.h"
#include "rpc/status.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"

#ifndef SERPIOGATE_BINARY
#define SERPIOGATE_BINARY ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPerAddressPerSecond = 90;  // below the gateway's 100, with room for clock edges

struct Run {
  std::vector<double> micros;  // every completed request's latency, sorted
  double seconds = 0;
  std::size_t refused = 0;     // 429
  std::size_t failed = 0;      // any other status but 200, or a broken connection
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

void Print(const std::string& name, const Run& run) {
  std::printf("%-50s %9.1f %9.1f %10zu %10.0f %8zu %7zu\n", name.c_str(), Percentile(run.micros, 0.50),
              Percentile(run.micros, 0.99), run.micros.size(), static_cast<double>(run.micros.size()) / run.seconds,
              run.refused, run.failed);
}

std::int64_t UnixSecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- The direct call -------------------------------------------------------------------------------

serverProtoFiles::DSPGetRequest GainRequest() {
  serverProtoFiles::DSPGetRequest request;
  request.set_section("OUTPUT");
  request.set_channel("CHL001");
  request.set_block("VOLUME01");
  request.set_parameter("GAIN");
  return request;
}

Run Direct(serverProtoFiles::DspFunctions::Stub& dsp, int threads, double seconds, basekit::Logger& log) {
  const auto request = GainRequest();
  auto call = [&] {
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    const grpc::Status status = dsp.GetValue(&context, request, &reply);
    if (!status.ok()) log.Fatal("GetValue failed: %s", rpc::StatusText(status));
  };
  std::vector<std::vector<double>> per_thread(static_cast<std::size_t>(threads));
  std::atomic<bool> go{false};
  std::vector<std::jthread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) call();
      while (!go.load()) std::this_thread::yield();
      const auto end = Clock::now() + std::chrono::duration<double>(seconds);
      for (auto start = Clock::now(); start < end;) {
        call();
        const auto done = Clock::now();
        per_thread[static_cast<std::size_t>(t)].push_back(std::chrono::duration<double, std::micro>(done - start).count());
        start = done;
      }
    });
  }
  const auto started = Clock::now();
  go = true;
  clients.clear();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  for (auto& latencies : per_thread) run.micros.insert(run.micros.end(), latencies.begin(), latencies.end());
  std::ranges::sort(run.micros);
  return run;
}

// ---- The HTTP load ---------------------------------------------------------------------------------

// The n-th client address: 127.0.1.1, 127.0.1.2, ... (no .0 or .255).
std::string SourceAddress(int n) { return basekit::Format("127.0.%d.%d", 1 + n / 254, 1 + n % 254); }

struct Connection {
  int fd = -1;
  std::string in;
  Clock::time_point started;
  std::int64_t second = 0;  // the wall-clock second `used` counts in
  int used = 0;
  bool busy = false;
};

int Open(int port, const std::string& source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether `in` holds a whole answer; its status then.
bool Complete(const std::string& in, int& status) {
  const auto end = in.find("\r\n\r\n");
  if (end == std::string::npos || in.size() < 12) return false;
  status = std::atoi(in.c_str() + 9);
  std::size_t length = 0;
  const std::string head = basekit::ToLower(in.substr(0, end));
  if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
  }
  return in.size() >= end + 4 + length;
}

// One client thread: `connections` keep-alive connections (one address each), at most `in_flight`
// of them with a request out at a time, each kept under its address's budget.
void Load(int port, const std::string& request, int first_address, int connections, int in_flight,
          Clock::time_point start, Clock::time_point end, Run& run) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<Connection> pool(static_cast<std::size_t>(connections));
  for (int i = 0; i < connections; ++i) {
    auto& c = pool[static_cast<std::size_t>(i)];
    c.fd = Open(port, SourceAddress(first_address + i));
    if (c.fd < 0) {
      std::fprintf(stderr, "cannot connect from %s: %s\n", SourceAddress(first_address + i).c_str(), std::strerror(errno));
      std::exit(1);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(i);
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
  }
  std::this_thread::sleep_until(start);
  int busy = 0;
  std::size_t next = 0;
  std::vector<epoll_event> events(static_cast<std::size_t>(connections));
  char chunk[16384];
  while (Clock::now() < end) {
    // Start requests on idle connections whose address has budget left this second.
    const std::int64_t second = UnixSecond();
    for (std::size_t tried = 0; busy < in_flight && tried < pool.size(); ++tried) {
      auto& c = pool[next];
      next = (next + 1) % pool.size();
      if (c.busy || c.fd < 0) continue;
      if (c.second != second) {
        c.second = second;
        c.used = 0;
      }
      if (c.used >= kPerAddressPerSecond) continue;
      c.started = Clock::now();
      if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ++run.failed;
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      ++c.used;
      c.busy = true;
      ++busy;
    }
    // With nothing out, every address has spent its budget: wait for the next second.
    const int timeout = busy == 0 ? 1 + static_cast<int>(1000 - (std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             std::chrono::system_clock::now().time_since_epoch()).count() % 1000))
                                  : 10;
    const int ready = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout);
    for (int e = 0; e < ready; ++e) {
      auto& c = pool[events[static_cast<std::size_t>(e)].data.u32];
      const ssize_t got = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        ++run.failed;
        ::close(c.fd);
        c.fd = -1;
        if (c.busy) --busy;
        c.busy = false;
        continue;
      }
      c.in.append(chunk, static_cast<std::size_t>(got));
      int status = 0;
      if (!c.busy || !Complete(c.in, status)) continue;
      c.in.clear();
      c.busy = false;
      --busy;
      if (status == 200) {
        run.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - c.started).count());
      } else if (status == 429) {
        ++run.refused;
      } else {
        ++run.failed;
      }
    }
  }
  for (auto& c : pool) {
    if (c.fd >= 0) ::close(c.fd);
  }
  ::close(epoll);
}

// `threads` client threads over `addresses` addresses (one connection each); `in_flight` requests
// out at a time per thread (0: one per connection).
Run Http(int port, const std::string& target, int threads, int addresses, int in_flight, double seconds) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<Run> runs(static_cast<std::size_t>(threads));
  // Every connection is open 300 ms from now. The run starts at the next whole wall-clock second
  // after that, so the run before it has spent none of this second's budget of any address.
  const auto wall = std::chrono::system_clock::now();
  const auto start = Clock::now() + (std::chrono::ceil<std::chrono::seconds>(wall + 300ms) - wall);
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  {
    std::vector<std::jthread> clients;
    const int per_thread = addresses / threads;
    for (int t = 0; t < threads; ++t) {
      clients.emplace_back([&, t] {
        Load(port, request, t * per_thread, per_thread, in_flight > 0 ? in_flight : per_thread, start, end,
             runs[static_cast<std::size_t>(t)]);
      });
    }
  }
  Run run;
  run.seconds = std::chrono::duration<double>(end - start).count();
  for (auto& part : runs) {
    run.micros.insert(run.micros.end(), part.micros.begin(), part.micros.end());
    run.refused += part.refused;
    run.failed += part.failed;
  }
  std::ranges::sort(run.micros);
  return run;
}

// ---- The built program ---------------------------------------------------------------------------

// The built gateway on a free port, its DSP area reaching simhal at `dsp`.
struct Program {
  pid_t pid = -1;
  int port = 0;
  bool serving = false;

  Program(const std::string& binary, const fs::path& folder, const std::string& dsp) {
    port = progtest::FreePort();
    pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setenv("DSP_GRPC_SERVER_URL", dsp.c_str(), 1);
      const std::string port_text = std::to_string(port);
      const std::string folder_text = folder.string();
      ::execl(binary.c_str(), binary.c_str(), "-port", port_text.c_str(), "-static", folder_text.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 400 && !serving; ++i) {
      serving = static_cast<bool>(serpiogate::testing::HttpClient::Connect(port, SourceAddress(4001)));
      if (!serving) std::this_thread::sleep_for(25ms);
    }
  }
  ~Program() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  // Private dirty memory in kB (/proc/PID/smaps_rollup), -1 when it cannot be read.
  long PrivateDirty() const { return Field("smaps_rollup", "Private_Dirty:"); }
  long ResidentKb() const { return Field("status", "VmRSS:"); }
  long Threads() const { return Field("status", "Threads:"); }

  long Field(const std::string& file, std::string_view name) const {
    std::ifstream text("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(text, line);) {
      if (line.starts_with(name)) return std::atol(line.c_str() + name.size());
    }
    return -1;
  }
};

// Connections that hold the gateway without finishing a request: half have sent a header whose
// body never comes, half half a header. A hundred a source address (127.0.100.1, ...), as each
// address may hold only a share of the gateway's connections.
std::vector<int> SlowConnections(int port, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = Open(port, basekit::Format("127.0.100.%d", 1 + i / 100));
    if (fd < 0) break;
    fds.push_back(fd);
  }
  // Wait for the connections to be established before writing into them.
  for (const int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 5000);
  }
  const std::string header_only = "PUT /v2/dsp/output-configuration HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  const std::string half_header = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const std::string& text = i % 2 == 0 ? header_only : half_header;
    (void)!::send(fds[i], text.data(), text.size(), MSG_NOSIGNAL);
  }
  return fds;
}

// The first four processors this process may run on, and the rest.
bool SplitProcessors(cpu_set_t& four, cpu_set_t& rest) {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return false;
  CPU_ZERO(&four);
  CPU_ZERO(&rest);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    if (taken < 4) {
      CPU_SET(cpu, &four);
      ++taken;
    } else {
      CPU_SET(cpu, &rest);
    }
  }
  return taken == 4 && CPU_COUNT(&rest) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  int addresses = 0;
  int threads = 0;
  std::string binary;
  std::string address;
  basekit::OptionSet options(argv[0]);
  options.Float("seconds", &seconds, 2, "how long each measurement runs");
  options.Int("addresses", &addresses, 512, "loopback client addresses of the loaded runs, one connection each");
  options.Int("threads", &threads, 4, "client threads of the loaded runs");
  options.String("address", &address, "", "a running simhal to call (default: one started in this process)");
  options.String("serpiogate", &binary, SERPIOGATE_BINARY, "the built gateway, for its idle memory");
  options.ParseOrExit(argc, argv);
  basekit::Logger log;
  ::signal(SIGPIPE, SIG_IGN);

  // Both sides of every connection live in this process.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  std::unique_ptr<simhal::SimHal> hal;
  if (address.empty()) {
    auto started = simhal::SimHal::Start();
    if (!started) log.Fatal("%v", started.error());
    hal = std::move(*started);
    address = hal->Address();
  }
  auto dsp = serverProtoFiles::DspFunctions::NewStub(rpc::Dial(address));

  const fs::path folder = fs::temp_directory_path() / ("bench_serpiogate." + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "index.html") << "<html>bench</html>";

  // The gateway with its middleware, a trivial route and a DSP read as the DSP area makes it.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  serpiogate::Gateway gateway({.static_folder = folder.string()}, log,
                              [null](std::string_view line) { (void)!::write(null, line.data(), line.size()); });
  auto bench = gateway.router().Group("/bench");
  bench.GET("/ping", [](webserve::Context& c) { serpiogate::Ok(c); });
  bench.GET("/dsp/:section/:channel/:block/:parameter", [&dsp](webserve::Context& c) {
    serverProtoFiles::DSPGetRequest request;
    request.set_section(c.Param("section"));
    request.set_channel(c.Param("channel"));
    request.set_block(c.Param("block"));
    request.set_parameter(c.Param("parameter"));
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    if (const auto status = dsp->GetValue(&context, request, &reply); !status.ok()) {
      return serpiogate::InternalError(c, rpc::ToError(status));
    }
    auto value = serpiogate::MarshalProto(reply);
    if (!value) return serpiogate::InternalError(c, value.error());
    serpiogate::ReplyValue(c, *value);
  });
  auto server = webserve::Server::Listen(gateway.router(), log, {.port = 0});
  if (!server) log.Fatal("%v", server.error());
  (*server)->Start();
  const int port = (*server)->Port();
  const std::string ping = "/bench/ping";
  const std::string value = "/bench/dsp/OUTPUT/CHL001/VOLUME01/GAIN";
  if (auto check = serpiogate::testing::HttpClient::Connect(port, SourceAddress(4000)); !check) {
    log.Fatal("%v", check.error());
  } else if (auto answer = check->Request("GET", value); !answer || answer->status != 200) {
    log.Fatal("the DSP route does not answer 200");
  }

  std::printf("serpiogate on :%d, simhal on %s, %.1f s each; %d client addresses for the loaded runs\n", port,
              address.c_str(), seconds, addresses);
  std::printf("%-50s %9s %9s %10s %10s %8s %7s\n", "measurement", "p50 us", "p99 us", "requests", "req/s", "429", "failed");
  // One request at a time, spread over 128 addresses to stay under each one's limit.
  const Run direct = Direct(*dsp, 1, seconds, log);
  Print("direct gRPC GetValue, 1 client", direct);
  Http(port, value, 1, 128, 1, 0.5);  // warm-up
  const Run ping_one = Http(port, ping, 1, 128, 1, seconds);
  Print("GET /bench/ping, 1 in flight", ping_one);
  const Run value_one = Http(port, value, 1, 128, 1, seconds);
  Print("GET /bench/dsp/... (GetValue), 1 in flight", value_one);
  const Run direct_many = Direct(*dsp, threads * 2, seconds, log);
  Print(basekit::Format("direct gRPC GetValue, %d clients", threads * 2), direct_many);
  Http(port, ping, threads, addresses, 0, 0.5);  // warm-up: the workers for this many connections
  const Run ping_many = Http(port, ping, threads, addresses, 0, seconds);
  Print(basekit::Format("GET /bench/ping, %d connections", addresses), ping_many);
  const Run value_many = Http(port, value, threads, addresses, 0, seconds);
  Print(basekit::Format("GET /bench/dsp/... (GetValue), %d connections", addresses), value_many);

  (*server)->Stop();

  // The trivial route again on a server of the same gateway whose threads (its I/O threads and,
  // started by them, its workers) run on four processors; the clients run on the others.
  Run pinned;
  const int pinned_addresses = std::max(addresses, 2048);
  if (cpu_set_t four, rest; SplitProcessors(four, rest)) {
    ::sched_setaffinity(0, sizeof four, &four);
    auto pinned_server = webserve::Server::Listen(gateway.router(), log, {.port = 0});
    if (!pinned_server) log.Fatal("%v", pinned_server.error());
    (*pinned_server)->Start();
    ::sched_setaffinity(0, sizeof rest, &rest);
    Http((*pinned_server)->Port(), ping, threads, pinned_addresses, 0, 0.5);  // warm-up
    pinned = Http((*pinned_server)->Port(), ping, threads, pinned_addresses, 0, seconds);
    Print(basekit::Format("GET /bench/ping, %d connections, 4 cores", pinned_addresses), pinned);
    (*pinned_server)->Stop();
  }

  // The built program, idle a second after it began serving, then its DSP area's GetValue route.
  long idle_kb = -1;
  Run program_one;
  Run program_many;
  Run index_alone;
  Run index_beside;
  std::size_t slow_count = 0;
  long slow_threads = -1;
  long slow_rss_kb = -1;
  long idle_rss_kb = -1;
  long burst_peak_kb = -1;
  long after_burst_kb = -1;
  double below_8_s = -1;  // seconds after the load's end, -1: never within 10 s
  if (!binary.empty()) {
    Program program(binary, folder, address);
    if (!program.serving) log.Fatal("%s does not serve", binary);
    std::this_thread::sleep_for(1s);
    idle_kb = program.PrivateDirty();
    idle_rss_kb = program.ResidentKb();
    const std::string route = "/dsp/OUTPUT/CHL001/VOLUME01/GAIN";
    if (auto check = serpiogate::testing::HttpClient::Connect(program.port, SourceAddress(4002)); !check) {
      log.Fatal("%v", check.error());
    } else if (auto answer = check->Request("GET", route); !answer || answer->status != 200) {
      log.Fatal("the program's DSP route does not answer 200");
    }
    Http(program.port, route, 1, 128, 1, 0.5);  // warm-up
    program_one = Http(program.port, route, 1, 128, 1, seconds);
    Print("program: GET /dsp/... (GetValue), 1 in flight", program_one);
    program_many = Http(program.port, route, threads, addresses, 0, seconds);
    Print(basekit::Format("program: GET /dsp/... (GetValue), %d connections", addresses), program_many);

    // The static index page, one request in flight, alone and beside 2,000 slow connections.
    Http(program.port, "/", 1, 128, 1, 0.5);  // warm-up
    index_alone = Http(program.port, "/", 1, 128, 1, seconds);
    Print("program: GET / (index page), 1 in flight", index_alone);
    const auto slow = SlowConnections(program.port, 2000);
    std::this_thread::sleep_for(500ms);
    index_beside = Http(program.port, "/", 1, 128, 1, seconds);
    Print(basekit::Format("program: GET /, 1 in flight, %d slow connections", slow.size()), index_beside);
    slow_count = slow.size();
    slow_threads = program.Threads();
    slow_rss_kb = program.ResidentKb();
    for (const int fd : slow) ::close(fd);

    // A load of 2,048 connections, then the private memory as it comes back.
    const Run burst = Http(program.port, "/", threads, 2048, 0, seconds);
    Print("program: GET /, 2048 connections", burst);
    burst_peak_kb = program.PrivateDirty();
    const auto ended = Clock::now();
    for (double since = 0; since < 10; since = std::chrono::duration<double>(Clock::now() - ended).count()) {
      after_burst_kb = program.PrivateDirty();
      if (after_burst_kb < 8 * 1024 && below_8_s < 0) below_8_s = since;
      std::this_thread::sleep_for(250ms);
    }
  }
  fs::remove_all(folder);

  const double overhead = Percentile(value_one.micros, 0.5) - Percentile(direct.micros, 0.5);
  const double rate = static_cast<double>(ping_many.micros.size()) / ping_many.seconds;
  std::printf("\ngateway overhead at p50 over the direct call: %.1f us in this process", overhead);
  if (!program_one.micros.empty()) {
    std::printf(", %.1f us through the program", Percentile(program_one.micros, 0.5) - Percentile(direct.micros, 0.5));
  }
  std::printf(" (target < 150)\n");
  std::printf("trivial route with %d connections: %.0f req/s (target >= 20000)", addresses, rate);
  if (!pinned.micros.empty()) {
    std::printf("; on 4 cores with %d connections: %.0f req/s (goal > 100000)", pinned_addresses,
                static_cast<double>(pinned.micros.size()) / pinned.seconds);
  }
  std::printf("\n");
  if (slow_count > 0) {
    std::printf("beside %zu slow connections: index p99 %.1f us, alone %.1f us, ratio %.2f (target <= 2); "
                "%ld threads (target < 100); resident %.1f MB, idle %.1f MB (target < 32)\n",
                slow_count, Percentile(index_beside.micros, 0.99), Percentile(index_alone.micros, 0.99),
                Percentile(index_beside.micros, 0.99) / Percentile(index_alone.micros, 0.99), slow_threads,
                static_cast<double>(slow_rss_kb) / 1024, static_cast<double>(idle_rss_kb) / 1024);
    std::printf("private dirty memory at the end of the 2048-connection load: %.1f MB; under 8 MB %.1f s later; "
                "%.1f MB 10 s later (target < 8 within 10 s)\n",
                static_cast<double>(burst_peak_kb) / 1024, below_8_s, static_cast<double>(after_burst_kb) / 1024);
  }
  if (idle_kb >= 0) {
    std::printf("idle private dirty memory of %s: %.1f MB (target < 8)\n", binary.c_str(), static_cast<double>(idle_kb) / 1024);
  } else {
    std::printf("idle private dirty memory: not measured\n");
  }
  return 0;
}
