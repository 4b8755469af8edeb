// btwarden under load, as a process started from the build against BlueZ's stand-in on a private
// bus:
//   1. its private memory (Private_Dirty of /proc/PID/smaps_rollup) at rest once its controller is
//      built;
//   2. 100 NotificationStream clients, each on its own connection: the time from the start of a
//      BroadcastNotification call to the last client holding the notification, p50 and p99 over the
//      broadcasts, beside a unary GetPowerOnBoot timed in the same run as the baseline.
// Usage: bench_btwarden [clients, 100] [broadcasts, 1000]

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_btwarden: %s\n", why.c_str());
  std::exit(1);
}

// Waits until the channel is connected, so no later timing includes the connection being set up.
// No answer within 10 s ends the program.
std::shared_ptr<grpc::Channel> Connection(int port, int id) {
  grpc::ChannelArguments args;
  args.SetInt("bench.connection", id);  // channels with the same arguments would share one connection
  auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + 10s)) Fail("btwarden does not answer");
  return channel;
}

// Stream clients that note when each of them received the notification whose content is wanted.
class Clients {
 public:
  Clients(int port, int count) {
    for (int i = 0; i < count; ++i) {
      // The thread below keeps a raw pointer to its Client, so each one lives on the heap, where
      // it stays put as the vector grows.
      auto& client = clients_.emplace_back(std::make_unique<Client>());
      client->stub = btwarden::BTWarden::NewStub(Connection(port, i));
      client->reader = client->stub->NotificationStream(&client->context, {});
      client->thread = std::thread([this, c = client.get()] { Read(*c); });
    }
  }
  // Read blocks until its stream ends, so the joins would hang without the cancels. Cancelling all
  // of them first lets the streams wind down together.
  ~Clients() {
    for (auto& client : clients_) client->context.TryCancel();
    for (auto& client : clients_) client->thread.join();
  }
  // Must be called before the broadcast goes out: Read drops a notification whose content isn't
  // wanted yet, and WaitAll would then time out.
  void Want(const std::string& content) {
    std::lock_guard lock(mutex_);
    wanted_ = content;
    holding_ = 0;
    // The clock's epoch lies below any reading taken in Read, so the first receipt replaces it.
    last_ = {};
  }
  // Returns false after 30 s. *last is set either way, to the latest receipt so far, or to the
  // clock's epoch if there was none.
  bool WaitAll(Clock::time_point* last) {
    std::unique_lock lock(mutex_);
    const bool all = changed_.wait_for(lock, 30s, [&] { return holding_ == clients_.size(); });
    *last = last_;
    return all;
  }

 private:
  // Members are destroyed in reverse order, so the reader goes before the context and the stub it
  // was made from. The thread must be joined by then.
  struct Client {
    std::unique_ptr<btwarden::BTWarden::Stub> stub;
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReader<btwarden::BluetoothNotification>> reader;
    std::thread thread;
  };
  void Read(Client& client) {
    btwarden::BluetoothNotification n;
    while (client.reader->Read(&n)) {
      // Taken before the lock, so that queueing for the mutex behind other clients doesn't count
      // as delivery time.
      const auto now = Clock::now();
      {
        std::lock_guard lock(mutex_);
        if (n.content() != wanted_) continue;
        ++holding_;
        // Threads may get the lock in another order than they took their times: if one stamped 5.2
        // ms gets in before one stamped 5.0 ms, 5.2 must stay.
        last_ = std::max(last_, now);
      }
      changed_.notify_all();
    }
  }

  std::vector<std::unique_ptr<Client>> clients_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string wanted_;
  std::size_t holding_ = 0;
  Clock::time_point last_{};
};

// Takes a copy because it sorts, and needs at least one value. For 1000 values, p = 0.5 reads
// index 500 and p = 0.99 index 990; the min keeps p = 1 on the last value.
double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int client_count = argc > 1 ? std::atoi(argv[1]) : 100;
  const int broadcasts = argc > 2 ? std::atoi(argv[2]) : 1000;
  progtest::TempFolder folder("bench_btwarden");
  folder.Put("conf/bluetooth.json", R"({"password":"246813"})");
  auto bus = buspeers::PrivateBus::Start();
  if (!bus) Fail(bus.error().Text());
  auto bluez = buspeers::DbusMock::Bluez(**bus);
  if (!bluez) Fail(bluez.error().Text());
  const int port = progtest::FreePort();
  progtest::Program btwarden(BTWARDEN_BINARY,
                             {"-http", std::to_string(port), "-conf", folder.PathOf("conf"), "-hci", "bus",
                              "-hciconfig", HCICONFIG_STANDIN, "-verbose"},
                             progtest::OneLog(folder.PathOf("btwarden.log")),
                             {{"DBUS_SYSTEM_BUS_ADDRESS", (*bus)->Address()}, {"NOTIFICATION_GRPC_SERVER_URL", "127.0.0.1:1"}});
  if (!btwarden.Started()) Fail(btwarden.StartError());
  if (!btwarden.WaitForErr("BT controller created correctly", 30s)) Fail("no controller: " + btwarden.Err());
  std::this_thread::sleep_for(2s);
  // Read before any gRPC connection is opened, so the figure holds nothing btwarden allocates for
  // the clients.
  const long idle_kb = progtest::SmapsKb(btwarden.Pid(), "Private_Dirty");

  // The stream clients use ids from 0 up, so -1 gives the caller a connection of its own.
  auto stub = btwarden::BTWarden::NewStub(Connection(port, -1));
  Clients clients(port, client_count);
  // Every client is registered once a broadcast reaches them all.
  for (bool all = false; !all;) {
    // Resets the count for each round. A round that misses a client lasts the full 30 s, then the
    // broadcast is sent again.
    clients.Want("warm-up");
    grpc::ClientContext context;
    btwarden::BluetoothNotification n;
    n.set_messagetype("bench");
    n.set_content("warm-up");
    btwarden::EmptyRequest reply;
    stub->BroadcastNotification(&context, n, &reply);
    Clock::time_point last;
    all = clients.WaitAll(&last);
  }

  std::vector<double> fan_out, unary;
  for (int i = 0; i < broadcasts; ++i) {
    // Content differs for each broadcast, so a late copy of an earlier one isn't counted for this
    // one.
    const std::string content = "n" + std::to_string(i);
    clients.Want(content);
    // A ClientContext serves one call only, hence a new one for each call.
    grpc::ClientContext context;
    btwarden::BluetoothNotification n;
    n.set_messagetype("bench");
    n.set_content(content);
    btwarden::EmptyRequest reply;
    const auto start = Clock::now();
    if (!stub->BroadcastNotification(&context, n, &reply).ok()) Fail("BroadcastNotification failed");
    Clock::time_point last;
    if (!clients.WaitAll(&last)) Fail("a client missed broadcast " + content);
    // Uses the time noted by the reading threads, so neither the call's own reply nor this
    // thread's wake-up adds to the result.
    fan_out.push_back(Ms(last - start));

    grpc::ClientContext unary_context;
    btwarden::Boolean value;
    // Starts once the broadcast has reached every client, so the baseline doesn't compete with the
    // fan-out.
    const auto unary_start = Clock::now();
    if (!stub->GetPowerOnBoot(&unary_context, {}, &value).ok()) Fail("GetPowerOnBoot failed");
    unary.push_back(Ms(Clock::now() - unary_start));
  }
  std::printf("btwarden, %d stream clients, %d broadcasts\n", client_count, broadcasts);
  std::printf("%-34s %9s %9s\n", "", "p50 ms", "p99 ms");
  std::printf("%-34s %9.3f %9.3f\n", "broadcast to the last client", Percentile(fan_out, 0.5), Percentile(fan_out, 0.99));
  std::printf("%-34s %9.3f %9.3f\n", "GetPowerOnBoot (baseline)", Percentile(unary, 0.5), Percentile(unary, 0.99));
  std::printf("p99 target: under 10 ms: %s\n", Percentile(fan_out, 0.99) < 10.0 ? "met" : "NOT met");
  // A negative reading counts as not met, whatever the limit.
  std::printf("idle private dirty memory: %ld kB (target: under 4096 kB): %s\n", idle_kb,
              idle_kb >= 0 && idle_kb < 4096 ? "met" : "NOT met");
  return 0;
}
