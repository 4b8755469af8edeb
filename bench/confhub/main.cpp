// confhub under load, as a process started from the build:
//   1. 100 subscribers, each on its own connection: the time from the rename of a section file to
//      the last subscriber holding the change notification, p50 and p99 over many changes, beside
//      the same fan-out of a BroadcastNotification as the baseline;
//   2. BroadcastNotification per second to one subscriber, counted when the subscriber has them
//      all, beside GetConfiguration per second with the same callers as the baseline of a plain
//      unary call to the same server;
//   3. the hub's private memory (Private_Dirty of /proc/PID/smaps_rollup) at rest after start.
// Usage: bench_confhub [changes] [broadcasts]

#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handler.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using protofiles::EmptyMessage;
using protofiles::JsonData;
using protofiles::Notification;
using protofiles::NotificationService;

// The hubs running now, ended by an exit on failure too (std::exit skips the Hub destructors).
std::vector<pid_t> running_hubs;
void EndRunningHubs() {
  for (const pid_t pid : running_hubs) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  running_hubs.clear();
}

class Hub {
 public:
  explicit Hub(const std::string& folder)
      : port_(progtest::FreePort()),
        program_(CONFHUB_BINARY,
                 {"-http", std::to_string(port_), "-conf", folder + "/configurations", "-blob", folder + "/blob",
                  "-composite", folder + "/configuration.json"},
                 progtest::OneLog(folder + "/confhub.log")) {
    if (!program_.Started()) {
      std::fprintf(stderr, "%s\n", program_.StartError().c_str());
      std::exit(1);
    }
    running_hubs.push_back(program_.Pid());
    if (!progtest::WaitForPort(port_)) {
      std::fprintf(stderr, "confhub does not answer on port %d\n", port_);
      std::exit(1);
    }
  }
  ~Hub() { std::erase(running_hubs, program_.Pid()); }
  int Port() const { return port_; }
  pid_t Pid() const { return program_.Pid(); }

  // A connection of its own: channels with the same arguments would share one.
  std::unique_ptr<NotificationService::Stub> Stub(int connection) const {
    grpc::ChannelArguments args;
    args.SetInt("bench.connection", connection);
    auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials(), args);
    channel->WaitForConnected(std::chrono::system_clock::now() + 10s);
    return NotificationService::NewStub(channel);
  }

 private:
  int port_;
  progtest::Program program_;  // killed when the hub goes
};

// Subscribers that count what they receive and note when each of them received a marked value. The
// streams are read through a few completion queues, a thread each, so that the harness neither wakes
// a thread per stream nor reads every stream on one thread.
class Subscribers {
 public:
  Subscribers(const Hub& hub, int count) : queues_(std::min(count, kReaders)) {
    for (int i = 0; i < count; ++i) {
      auto& s = streams_.emplace_back(std::make_unique<Stream>());
      grpc::CompletionQueue& queue = queues_[i % queues_.size()];
      s->stub = hub.Stub(i);
      s->reader = s->stub->PrepareAsyncOpenNotificationStream(&s->context, EmptyMessage(), &queue);
      s->reader->StartCall(Tag(s.get(), kStarted));
      void* tag = nullptr;
      bool ok = false;
      queue.Next(&tag, &ok);
      // The hub sends its headers once the stream is registered.
      s->reader->ReadInitialMetadata(Tag(s.get(), kHeaders));
      queue.Next(&tag, &ok);
      s->reader->Read(&s->message, Tag(s.get(), kMessage));
    }
    for (std::size_t q = 0; q < queues_.size(); ++q) {
      const std::size_t streams = (streams_.size() - q + queues_.size() - 1) / queues_.size();
      threads_.emplace_back([this, q, streams] { Loop(queues_[q], streams); });
    }
  }
  ~Subscribers() {
    for (auto& s : streams_) s->context.TryCancel();
    for (auto& t : threads_) t.join();
  }

  void Want(const std::string& value) {
    std::lock_guard lock(mutex_);
    wanted_ = value;
    holding_ = 0;
    last_ = {};
  }
  // When the last subscriber received the wanted value; false after 10 s.
  bool WaitAll(Clock::time_point* last) {
    std::unique_lock lock(mutex_);
    const bool all = changed_.wait_for(lock, 10s, [&] { return holding_ == streams_.size(); });
    *last = last_;
    return all;
  }
  bool WaitReceived(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return received_ >= count; });
  }

 private:
  enum Step : std::uintptr_t { kStarted, kHeaders, kMessage, kFinished };
  struct Stream {
    std::unique_ptr<NotificationService::Stub> stub;
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientAsyncReader<Notification>> reader;
    Notification message;
    grpc::Status status;
  };
  static void* Tag(Stream* stream, Step step) { return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(stream) | step); }

  static constexpr int kReaders = 4;

  void Loop(grpc::CompletionQueue& queue, std::size_t open) {
    void* tag = nullptr;
    bool ok = false;
    while (open > 0 && queue.Next(&tag, &ok)) {
      const auto bits = reinterpret_cast<std::uintptr_t>(tag);
      auto* stream = reinterpret_cast<Stream*>(bits & ~std::uintptr_t{3});
      if ((bits & 3) == kFinished) {
        --open;
        continue;
      }
      if (!ok) {
        stream->reader->Finish(&stream->status, Tag(stream, kFinished));
        continue;
      }
      if (stream->message.messagetype() != "Ping") {
        const auto now = Clock::now();
        {
          std::lock_guard lock(mutex_);
          ++received_;
          if (stream->message.value() == wanted_) {
            ++holding_;
            last_ = std::max(last_, now);
          }
        }
        changed_.notify_all();
      }
      stream->reader->Read(&stream->message, Tag(stream, kMessage));
    }
    queue.Shutdown();
    while (queue.Next(&tag, &ok)) {
    }
  }

  std::vector<grpc::CompletionQueue> queues_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string wanted_;
  std::size_t holding_ = 0;
  std::size_t received_ = 0;
  Clock::time_point last_{};
  std::vector<std::thread> threads_;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

std::string PlayerText(int volume) {
  return R"({"auto-start-on-boot":false,"demo-mode":false,"mode":"USB","radio-mode":false,"volume":)" +
         std::to_string(volume) + "}";
}

void Latency(const std::string& folder, int changes) {
  Hub hub(folder);
  Subscribers subscribers(hub, 100);
  const std::string section = folder + "/configurations/player.json";
  std::vector<double> millis;
  for (int i = 1; i <= changes; ++i) {
    const std::string temporary = folder + "/configurations/.player.json.tmp";
    WriteFile(temporary, PlayerText(i));
    subscribers.Want(std::to_string(i) + ".000000");
    const auto start = Clock::now();
    std::filesystem::rename(temporary, section);
    Clock::time_point last;
    if (!subscribers.WaitAll(&last)) {
      std::fprintf(stderr, "change %d did not reach every subscriber\n", i);
      std::exit(1);
    }
    millis.push_back(std::chrono::duration<double, std::milli>(last - start).count());
  }
  std::printf("rename to the last of 100 subscribers (%d changes): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", changes,
              Percentile(millis, 0.50), Percentile(millis, 0.99), Percentile(millis, 1.0));

  // The same fan-out without the watcher: a broadcast from a client to the same subscribers.
  auto stub = hub.Stub(100);
  std::vector<double> baseline;
  for (int i = 1; i <= changes; ++i) {
    const std::string value = "b" + std::to_string(i);
    subscribers.Want(value);
    Notification n;
    n.set_messagetype("bench");
    n.set_value(value);
    grpc::ClientContext context;
    EmptyMessage reply;
    const auto start = Clock::now();
    if (!stub->BroadcastNotification(&context, n, &reply).ok()) std::exit(1);
    Clock::time_point last;
    if (!subscribers.WaitAll(&last)) std::exit(1);
    baseline.push_back(std::chrono::duration<double, std::milli>(last - start).count());
  }
  std::printf("BroadcastNotification to the last of 100 subscribers (baseline): p50 %.3f ms, p99 %.3f ms; "
              "rename/baseline p50 %.2f\n",
              Percentile(baseline, 0.50), Percentile(baseline, 0.99),
              Percentile(millis, 0.50) / Percentile(baseline, 0.50));
}

// Calls per second: `callers` threads, each with its own connection and `kInFlight` calls under way
// at a time, make `total` calls in all; `start(stub, context, i, queue)` starts call i and returns
// its reader.
constexpr int kCallers = 4;
constexpr int kInFlight = 32;
constexpr int kAhead = 500;

template <class Reply, class Start>
double Rate(const Hub& hub, int total, Start start, Subscribers* wait_for = nullptr, std::size_t expected = 0) {
  std::vector<std::unique_ptr<NotificationService::Stub>> stubs;
  for (int i = 0; i < kCallers; ++i) stubs.push_back(hub.Stub(1000 + i));
  std::atomic<int> next{0};
  const auto begin = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < kCallers; ++c) {
    threads.emplace_back([&, stub = stubs[c].get()] {
      struct Call {
        grpc::ClientContext context;
        Reply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<Reply>> reader;
      };
      grpc::CompletionQueue queue;
      int running = 0;
      const auto launch = [&] {
        const int i = next++;
        if (i >= total) return;
        // The hub ends a subscriber that falls a thousand notifications behind, so the callers stay
        // at most kAhead broadcasts ahead of what the subscriber has received: the rate measured is
        // the one a reading subscriber keeps up with.
        if (wait_for != nullptr && i >= kAhead && !wait_for->WaitReceived(static_cast<std::size_t>(i - kAhead))) {
          std::fprintf(stderr, "the subscriber stopped receiving\n");
          std::exit(1);
        }
        auto* call = new Call;
        call->reader = start(*stub, &call->context, i, &queue);
        call->reader->StartCall();
        call->reader->Finish(&call->reply, &call->status, call);
        ++running;
      };
      for (int k = 0; k < kInFlight; ++k) launch();
      void* tag = nullptr;
      bool ok = false;
      while (running > 0 && queue.Next(&tag, &ok)) {
        auto* call = static_cast<Call*>(tag);
        if (!call->status.ok()) std::exit(1);
        delete call;
        --running;
        launch();
      }
    });
  }
  for (auto& t : threads) t.join();
  if (wait_for != nullptr && !wait_for->WaitReceived(expected)) {
    std::fprintf(stderr, "the subscriber did not receive every broadcast\n");
    std::exit(1);
  }
  return total / std::chrono::duration<double>(Clock::now() - begin).count();
}

void Broadcasts(const std::string& folder, int total) {
  Hub hub(folder);
  Subscribers subscriber(hub, 1);
  const double broadcasts = Rate<EmptyMessage>(
      hub, total,
      [](NotificationService::Stub& stub, grpc::ClientContext* context, int i, grpc::CompletionQueue* queue) {
        Notification n;
        n.set_messagetype("bench");
        n.set_path("bench.value");
        n.set_valuetype("int");
        n.set_value(std::to_string(i));
        n.set_subsystem("BENCH");
        return stub.PrepareAsyncBroadcastNotification(context, n, queue);
      },
      &subscriber, static_cast<std::size_t>(total));
  const double unary = Rate<JsonData>(
      hub, total, [](NotificationService::Stub& stub, grpc::ClientContext* context, int, grpc::CompletionQueue* queue) {
        return stub.PrepareAsyncGetConfiguration(context, EmptyMessage(), queue);
      });
  std::printf("BroadcastNotification to one subscriber, %d connections with %d calls each under way, at most %d "
              "ahead of the subscriber: %.0f per second\n",
              kCallers, kInFlight, kAhead, broadcasts);
  std::printf("GetConfiguration, the same callers (baseline): %.0f per second; broadcast/baseline %.2f\n", unary,
              broadcasts / unary);
}

long PrivateDirtyKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Private_Dirty:")) return std::strtol(line.c_str() + 14, nullptr, 10);
  }
  return -1;
}

void IdleMemory(const std::string& folder) {
  Hub hub(folder);
  std::this_thread::sleep_for(2s);
  std::printf("idle private memory (Private_Dirty): %ld kB\n", PrivateDirtyKb(hub.Pid()));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::atexit(EndRunningHubs);
  const int changes = argc > 1 ? std::atoi(argv[1]) : 500;
  const int broadcasts = argc > 2 ? std::atoi(argv[2]) : 100000;
  char pattern[] = "/tmp/bench_confhub.XXXXXX";
  const std::string folder = mkdtemp(pattern);
  std::filesystem::create_directory(folder + "/configurations");
  WriteFile(folder + "/configurations/player.json", PlayerText(0));
  WriteFile(folder + "/configurations/amplifier.json",
            R"({"hostname":"amp","model":"X4","out-channels":4,"power":1000,"serial":"A0001"})");
  WriteFile(folder + "/configurations/wifi.json", R"({"ap-name":"amp","ap-pwd":"secret","method":"dhcp","power":true})");

  IdleMemory(folder);
  Latency(folder, changes);
  Broadcasts(folder, broadcasts);
  std::filesystem::remove_all(folder);
  return 0;
}
