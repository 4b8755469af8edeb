// bench_oscbridge: the built oscbridge against simhal on loopback, its replies sent to this program.
//   1. idle private memory, 2 s after start;
//   2. an OSC GAIN write, send to reply, against a direct SetValue to simhal, one at a time;
//   3. 2,000 writes a second for -seconds (30): replies missing, latency p50 and p99;
//   4. a flood for 10 s as fast as one sender goes, then private memory and the time a write takes
//      to be answered after it.

#include <arpa/inet.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "basekit/format.h"
#include "basekit/options.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"
#include "src/codec.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int UdpSocket(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (port != 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return -1;
  const int size = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return fd;
}

class Link {
 public:
  Link(int bridge_port, int reply_port) : send_(UdpSocket(0)), receive_(UdpSocket(reply_port)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<std::uint16_t>(bridge_port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto packet = oscbridge::EncodeMessage({"/dsp/OUTPUT/CHL001/VOLUME01/GAIN", {-6.0f}});
    write_ = packet.value_or("");
  }
  void SendWrite() { (void)sendto(send_, write_.data(), write_.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_); }
  // One reply, or false after `timeout`.
  bool Receive(std::chrono::milliseconds timeout) {
    pollfd ready{receive_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[512];
    return recv(receive_, buffer, sizeof buffer, 0) > 0;
  }

 private:
  int send_;
  int receive_;
  sockaddr_in to_{};
  std::string write_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int samples = 2000;
  basekit::OptionSet options(argv[0]);
  options.Int("seconds", &seconds, 30, "length of the paced load in seconds");
  options.Int("samples", &samples, 2000, "writes of the one-at-a-time comparison");
  options.ParseOrExit(argc, argv);

  auto hal = simhal::SimHal::Start({});
  if (!hal) return std::fprintf(stderr, "simhal: %s\n", hal.error().Text().c_str()), 1;
  progtest::TempFolder folder("bench_oscbridge");
  folder.Put("amplifier.json", R"({"serial": "SN-1", "model": "VT-4"})");
  const int osc_port = progtest::FreePort();
  const int http_port = progtest::FreePort();
  const int reply_port = progtest::FreePort();
  Link link(osc_port, reply_port);
  progtest::Program bridge(std::string(OSCBRIDGE_BINARY),
                           std::vector<std::string>{"-address", "127.0.0.1", "-oscPort", std::to_string(osc_port), "-httpPort",
                            std::to_string(http_port), "-responseHost", "127.0.0.1", "-responsePort",
                            std::to_string(reply_port), "-amplifier", folder.PathOf("amplifier.json"), "-scheme",
                            std::string(VANTREL_SOURCE_DIR) + "/testkit/simhal/fixtures/scheme.json"},
                           progtest::Files(folder.PathOf("oscbridge")),
                           progtest::Program::Env{{"DSP_GRPC_SERVER_URL", (*hal)->Address()}});
  if (!progtest::WaitForPort(http_port, 20s)) return std::fprintf(stderr, "oscbridge does not serve\n"), 1;
  std::this_thread::sleep_for(2s);
  std::printf("idle private memory (Private_Dirty): %ld kB\n", progtest::SmapsKb(bridge.Pid(), "Private_Dirty"));

  // One at a time: OSC through the bridge, then the direct call.
  std::vector<double> osc, direct;
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    link.SendWrite();
    if (link.Receive(1s)) osc.push_back(Micros(Clock::now() - start));
  }
  auto stub = serverProtoFiles::DspFunctions::NewStub(
      grpc::CreateChannel((*hal)->Address(), grpc::InsecureChannelCredentials()));
  serverProtoFiles::DSPSetRequest request;
  request.set_section("OUTPUT");
  request.set_channel("CHL001");
  request.set_block("VOLUME01");
  request.set_parameter("GAIN");
  request.set_value("-6.000000");
  for (int i = 0; i < samples; ++i) {
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    const auto start = Clock::now();
    if (stub->SetValue(&context, request, &reply).ok()) direct.push_back(Micros(Clock::now() - start));
  }
  std::printf("GAIN write, send to reply (%zu of %d answered): p50 %.1f us, p99 %.1f us\n", osc.size(), samples,
              Percentile(osc, 0.5), Percentile(osc, 0.99));
  std::printf("direct SetValue to simhal (baseline): p50 %.1f us, p99 %.1f us; added at p50 %.1f us\n",
              Percentile(direct, 0.5), Percentile(direct, 0.99), Percentile(osc, 0.5) - Percentile(direct, 0.5));

  // Paced: 2,000 a second; replies matched to sends in order (one task answers them in order).
  {
    const int total = 2000 * seconds;
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(total));
    std::vector<double> latency;
    latency.reserve(sent.size());
    std::atomic<int> sent_count{0};
    std::thread receiver([&] {
      for (std::size_t got = 0; got < sent.size() && link.Receive(2s); ++got) {
        while (static_cast<std::size_t>(sent_count.load()) <= got) std::this_thread::yield();
        latency.push_back(Micros(Clock::now() - sent[got]));
      }
    });
    const auto begin = Clock::now();
    for (int i = 0; i < total; ++i) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(500) * i);
      sent[static_cast<std::size_t>(i)] = Clock::now();
      sent_count.store(i + 1);
      link.SendWrite();
    }
    receiver.join();
    std::printf("2000 writes/s for %d s: %zu of %d answered, %d missing; p50 %.1f us, p99 %.1f us\n", seconds,
                latency.size(), total, total - static_cast<int>(latency.size()), Percentile(latency, 0.5),
                Percentile(latency, 0.99));
  }

  // Flood: one sender as fast as it goes for 10 s (at most 10 million packets); the replies drain on
  // a task of their own so that the socket never fills.
  {
    std::atomic<bool> draining{true};
    std::atomic<long> answered{0};
    std::thread drain([&] {
      while (draining.load()) answered += link.Receive(100ms) ? 1 : 0;
    });
    long flooded = 0;
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end && flooded < 10'000'000) {
      link.SendWrite();
      ++flooded;
    }
    const long dirty = progtest::SmapsKb(bridge.Pid(), "Private_Dirty");
    std::this_thread::sleep_for(1s);  // what the bridge still holds is at most 1,000 packets behind
    draining = false;
    drain.join();
    while (link.Receive(50ms)) {
    }
    const auto start = Clock::now();
    const bool answers = [&] {
      for (int i = 0; i < 10; ++i) {
        link.SendWrite();
        if (link.Receive(100ms)) return true;
      }
      return false;
    }();
    const auto dropped = bridge.Err().find("the dispatcher's queue is full") != std::string::npos;
    std::printf("flood of %ld writes in 10 s (%ld answered, queue-full drops logged: %s): private memory %ld kB; "
                "a write after it answered%s in %.1f ms\n",
                flooded, answered.load(), dropped ? "yes" : "no", dirty, answers ? "" : " NOT", Micros(Clock::now() - start) / 1000);
  }
  return 0;
}
