// The update image upload of the built gateway: `-mib` MiB (1024) uploaded over loopback as one
// multipart part into the data folder, beside the same bytes written in 1 MiB writes and flushed
// with fsync straight into the same folder in the same run. The gateway's resident memory (VmRSS)
// is read every 20 ms during the upload. Prints both throughputs, their ratio (target: at least
// 0.75) and the memory's growth over the idle gateway (target: under 16 MB).
//   bench_serpiogate_upload [-mib 1024] [-folder /var/tmp] [-serpiogate path]
// The folder should be on the disk the data partition stands for (not a tmpfs); its files are
// removed at the end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "basekit/options.h"
#include "http_client.h"
#include "progtest/port.h"
#include "progtest/program.h"

#ifndef SERPIOGATE_BINARY
#define SERPIOGATE_BINARY ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr char kBoundary[] = "----benchBoundary7MA4YWxkTrZu0gW";

std::string Block() {
  std::string block(kMiB, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) % 251);
  return block;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes `mib` blocks to `path` and flushes them; seconds taken.
double DirectWrite(const std::string& path, int mib, const std::string& block) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  for (int i = 0; i < mib; ++i) {
    for (std::size_t at = 0; at < block.size();) {
      const ssize_t n = ::write(fd, block.data() + at, block.size() - at);
      if (n <= 0) throw std::runtime_error("write " + path + " failed");
      at += static_cast<std::size_t>(n);
    }
  }
  if (::fsync(fd) != 0) throw std::runtime_error("fsync " + path + " failed");
  ::close(fd);
  return Seconds(Clock::now() - start);
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Lets the disk finish what was written before, so that both writers start alike.
void Settle() {
  ::sync();
  std::this_thread::sleep_for(1s);
}

}  // namespace

int main(int argc, char** argv) {
  int mib = 1024;
  std::string folder;
  std::string binary;
  basekit::OptionSet options("bench_serpiogate_upload");
  options.Int("mib", &mib, 1024, "size of the image in MiB");
  options.String("folder", &folder, "/var/tmp", "folder on disk below which the benchmark writes");
  options.String("serpiogate", &binary, SERPIOGATE_BINARY, "the gateway program");
  options.ParseOrExit(argc, argv);

  const std::string root = folder + "/bench_serpiogate_upload." + std::to_string(::getpid());
  const std::string data = root + "/data";
  fs::create_directories(data);
  fs::create_directories(root + "/web");
  const std::string block = Block();
  int status = 0;
  try {
    Settle();
    const double direct = DirectWrite(data + "/direct.bin", mib, block);
    fs::remove(data + "/direct.bin");
    Settle();

    const int port = progtest::FreePort();
    progtest::Program gateway({binary, "-port", std::to_string(port), "-static", root + "/web", "-data", data},
                              progtest::OneLog(root + "/gateway.log"),
                              {{"AMPLIFIER_CONFIGURATION_FILE_PATH", "/nonexistent/amplifier.json"},
                               {"UPKEEPER_GRPC_SERVER_URL", "127.0.0.1:1"}});
    if (!gateway.Started() || !progtest::WaitForPort(port)) throw std::runtime_error("the gateway did not start");
    std::this_thread::sleep_for(1s);
    const long idle = RssKb(gateway.Pid());

    std::atomic<bool> uploading{true};
    std::atomic<long> peak{idle};
    std::thread sampler([&] {
      while (uploading.load()) {
        peak.store(std::max(peak.load(), RssKb(gateway.Pid())));
        std::this_thread::sleep_for(20ms);
      }
    });

    const std::string head = std::string("--") + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"next.mender\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
    const std::uint64_t length = head.size() + static_cast<std::uint64_t>(mib) * kMiB + tail.size();
    auto client = serpiogate::testing::HttpClient::Connect(port);
    if (!client) throw std::runtime_error(client.error().Text());
    const auto start = Clock::now();
    bool sent = static_cast<bool>(client->SendRaw(
        "POST /v2/mender/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
        std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + head));
    for (int i = 0; sent && i < mib; ++i) sent = static_cast<bool>(client->SendRaw(block));
    sent = sent && client->SendRaw(tail);
    auto answer = client->ReadResponse();
    const double upload = Seconds(Clock::now() - start);
    uploading.store(false);
    sampler.join();
    if (!sent || !answer || answer->status != 200) {
      throw std::runtime_error("the upload failed: " + (answer ? std::to_string(answer->status) + " " + answer->body
                                                               : answer.error().Text()));
    }
    const auto stored = fs::file_size(data + "/next.mender");
    if (stored != static_cast<std::uintmax_t>(mib) * kMiB) throw std::runtime_error("the stored image has the wrong size");

    const double mb = static_cast<double>(mib) * kMiB / 1e6;
    std::printf("%d MiB into %s\n", mib, data.c_str());
    std::printf("direct write + fsync:             %8.3f s  %8.1f MB/s\n", direct, mb / direct);
    std::printf("upload over loopback (to its 200): %8.3f s  %8.1f MB/s\n", upload, mb / upload);
    std::printf("upload / direct: %.3f (target >= 0.75)\n", direct / upload);
    std::printf("gateway resident memory: idle %ld kB, at most %ld kB during the upload, growth %.1f MB (target < 16)\n",
                idle, peak.load(), static_cast<double>(peak.load() - idle) / 1024.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_serpiogate_upload: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(root);
  return status;
}
