// bench_ndirelay: relay A publishes the capture ramp of a clocked test device as "Vantrel NDI stream",
// relay B is told to Connect to it and plays it on a clocked test device that records. Measured:
//   1. each process's private memory (Private_Dirty of /proc/PID/smaps_rollup) at rest, before Connect;
//   2. over the run (default 60 s): each process's CPU, the periods heard, the capture frames lost or
//      repeated and the silent frames put in after the first second, and the capture-to-playback delay
//      from the ramp, p50 and p99.
// The delay of record frame k carrying capture frame n is (B's start + k / rate) less the time n was
// captured: B's start is the time its record first held the two periods that start playback; the
// benchmark itself reads A's frames as one more receiver and takes the time frame n arrived, less the
// frames of its period that followed n, as n's capture time. The clocked test device writes its record one frame per system
// call, which B's CPU includes; relay C plays the same source on a test device without a record, so
// its CPU is the relay's own.

#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alsatest/alsatest.h"
#include "loopndi/audio.h"
#include "loopndi/registry.h"
#include "ndi-proto.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "tests/test_devices.h"

namespace {

using namespace std::chrono_literals;
using Wall = std::chrono::system_clock;

constexpr double kRate = 48000;
constexpr std::size_t kPeriod = 480;

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "bench_ndirelay: %s\n", text.c_str());
  std::exit(1);
}

off_t FileSize(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The capture ramp's frame numbers run over 2^20 frames: counts them on from the first one seen.
struct Unwrap {
  std::int64_t operator()(std::int64_t low) {
    if (last >= 0 && low < last && last - low > 0x80000) base += 0x100000;
    last = low;
    return base + low;
  }
  std::int64_t last = -1;
  std::int64_t base = 0;
};

// Reads the frames of the source at `url` and keeps, for each, the capture frame of its last sample
// on channel 1 and the time it arrived.
class Listener {
 public:
  explicit Listener(const std::string& url) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("cannot reach relay A");
    thread_ = std::thread([this] { Read(); });
  }
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  // When capture frame n (counted on over 2^20) was captured, by the frame that carried it.
  std::optional<Wall::time_point> CapturedAt(std::int64_t n) {
    std::lock_guard lock(mutex_);
    const auto found = arrived_.find(n);
    if (found == arrived_.end()) return std::nullopt;
    return found->second;
  }

 private:
  bool ReadExact(void* into, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
      const ssize_t n = ::recv(fd_, static_cast<char*>(into) + at, size - at, 0);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  void Read() {
    unsigned char head[loopndi::kHeaderBytes];
    std::vector<float> samples;
    while (ReadExact(head, sizeof head)) {
      const loopndi::FrameHeader header = loopndi::DecodeHeader(head);
      if (!loopndi::Acceptable(header) || header.channels < 2) return;
      samples.resize(std::size_t{header.channels} * header.samples);
      if (!ReadExact(samples.data(), samples.size() * sizeof(float))) return;
      const Wall::time_point now = Wall::now();
      std::lock_guard lock(mutex_);
      for (std::uint32_t s = 0; s < header.samples; ++s) {
        const auto value = static_cast<std::int64_t>(std::lround(samples[header.samples + s] * 2147483648.0));
        arrived_[unwrap_(value & 0xFFFFF)] = now - std::chrono::duration_cast<Wall::duration>(
                                              std::chrono::duration<double>((header.samples - 1 - s) / kRate));
      }
    }
  }

  int fd_ = -1;
  std::mutex mutex_;
  Unwrap unwrap_;
  std::map<std::int64_t, Wall::time_point> arrived_;
  std::thread thread_;
};

template <class F>
bool Eventually(F done, std::chrono::seconds timeout = 20s) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  progtest::TempFolder folder("bench_ndirelay");
  progtest::Program::Env env{{"LOOPNDI_REGISTRY", folder.PathOf("registry")},
                             {"ALSA_CONFIG_PATH",
                              ndirelay::testing::WriteAlsaConfig(folder, {{"capture"}, {"playback"}, {"quiet", 2, false}})}};
  const int port_a = progtest::FreePort();
  const int port_b = progtest::FreePort();
  progtest::Program a(NDIRELAY_BINARY,
                      {"-p", std::to_string(port_a), "-file_path", folder.PathOf("a.txt"), "-input_channels", "2",
                       "-input_device_name", "capture", "-output_device_name", ""},
                      progtest::NextRunFiles(folder.Root()), env);
  progtest::Program b(NDIRELAY_BINARY, {"-p", std::to_string(port_b), "-t", "200", "-file_path", folder.PathOf("b.txt"),
                                        "-output_device_name", "playback"},
                      progtest::NextRunFiles(folder.Root()), env);
  const int port_c = progtest::FreePort();
  progtest::Program c(NDIRELAY_BINARY, {"-p", std::to_string(port_c), "-t", "200", "-file_path", folder.PathOf("c.txt"),
                                        "-output_device_name", "quiet"},
                      progtest::NextRunFiles(folder.Root()), env);
  std::vector<std::unique_ptr<ndiproto::NdiService::Stub>> stubs;
  for (const int port : {port_b, port_c}) {
    auto channel = progtest::Connect(port, 30s);
    if (!channel) Die("a relay does not serve");
    stubs.push_back(ndiproto::NdiService::NewStub(channel));
    const auto sources = [&] {
      grpc::ClientContext context;
      ndiproto::EmptyMessage request;
      ndiproto::NdiSources reply;
      stubs.back()->GetSources(&context, request, &reply);
      return reply.sources_size();
    };
    if (!Eventually([&] { return sources() == 1; })) Die("a relay does not find relay A");
  }
  const std::vector<loopndi::Announced> announced = loopndi::List(folder.PathOf("registry"));
  if (announced.size() != 1) Die("relay A is not announced");
  Listener listener(announced.front().url);
  std::this_thread::sleep_for(2s);
  std::printf("private memory at rest (Private_Dirty): A %ld kB, B %ld kB\n", progtest::SmapsKb(a.Pid(), "Private_Dirty"),
              progtest::SmapsKb(b.Pid(), "Private_Dirty"));

  // B's playback starts once its record holds two periods.
  const std::string record = folder.PathOf("playback");
  Wall::time_point start_b;
  std::thread watch([&] {
    if (!Eventually([&] { return FileSize(record) >= static_cast<off_t>(2 * kPeriod * 8); }, 30s)) Die("nothing is played");
    start_b = Wall::now();
  });
  for (auto& stub : stubs) {
    grpc::ClientContext context;
    ndiproto::String request;
    request.set_value("0");
    ndiproto::EmptyMessage reply;
    if (!stub->Connect(&context, request, &reply).ok()) Die("Connect refused");
  }
  watch.join();

  const long ticks_a = progtest::CpuTicks(a.Pid());
  const long ticks_b = progtest::CpuTicks(b.Pid());
  const long ticks_c = progtest::CpuTicks(c.Pid());
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double cpu_a = 100.0 * (progtest::CpuTicks(a.Pid()) - ticks_a) / tick / elapsed;
  const double cpu_b = 100.0 * (progtest::CpuTicks(b.Pid()) - ticks_b) / tick / elapsed;
  const double cpu_c = 100.0 * (progtest::CpuTicks(c.Pid()) - ticks_c) / tick / elapsed;
  b.Stop(SIGTERM);  // before A, so that the record ends before the source does
  c.Stop(SIGTERM);
  a.Stop(SIGTERM);

  const std::vector<std::int32_t> played = alsatest::ReadRecord(record);
  const std::size_t frames = played.size() / 2;
  const std::size_t first_second = static_cast<std::size_t>(kRate);
  std::size_t heard = 0, lost = 0, repeated = 0, silent = 0;
  std::vector<double> delays_ms;
  std::int64_t previous = -1;
  Unwrap unwrap;
  std::int64_t first_heard = -1;
  std::int64_t captured = 0;  // capture frames from the first heard to the last
  for (std::size_t k = 0; k < frames; ++k) {
    const std::int32_t sample = played[2 * k + 1];
    if (sample == 0) {
      if (k >= first_second && previous >= 0) ++silent;
      continue;
    }
    ++heard;
    const std::int64_t n = sample & 0xFFFFF;
    const std::int64_t counted = unwrap(n);
    if (first_heard < 0) first_heard = counted;
    captured = counted - first_heard + 1;
    if (k >= first_second && previous >= 0) {
      const std::int64_t step = (n - previous) & 0xFFFFF;
      if (step == 0 || step > 0x80000) ++repeated;
      else lost += static_cast<std::size_t>(step - 1);
    }
    previous = n;
    if (k >= first_second && k % kPeriod == 0) {
      const std::optional<Wall::time_point> captured_at = listener.CapturedAt(counted);
      if (!captured_at) continue;
      const auto played_at = start_b + std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(static_cast<double>(k) / kRate));
      delays_ms.push_back(std::chrono::duration<double, std::milli>(played_at - *captured_at).count());
    }
  }
  if (delays_ms.empty()) Die("the ramp was not heard");
  std::sort(delays_ms.begin(), delays_ms.end());
  const auto at = [&](double q) { return delays_ms[static_cast<std::size_t>(q * static_cast<double>(delays_ms.size() - 1))]; };
  std::printf("%.1f s played: %zu periods heard of %.0f sent; after the first second %zu capture frames lost, %zu repeated, %zu silent frames put in\n",
              static_cast<double>(frames) / kRate, heard / kPeriod, static_cast<double>(captured) / kPeriod, lost,
              repeated, silent);
  std::printf("capture to playback delay: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", at(0.5), at(0.99), delays_ms.back());
  std::printf("CPU over %.0f s: A %.2f %%, B %.2f %% (with the test device's record), C %.2f %% (without) of one core\n",
              elapsed, cpu_a, cpu_b, cpu_c);
  return 0;
}
