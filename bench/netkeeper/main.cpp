// netkeeper under load, as a process started from the build, against Debian's connmand (veth eth0) on
// a private bus in network namespaces of the benchmark's own:
//   1. its private memory (Private_Dirty of /proc/PID/smaps_rollup) and CPU over a window at rest,
//      with the 10 s counters (targets: under 4 MB, under 0.5 %);
//   2. 100 SubscribeServices and 100 SubscribeTechnologies clients, each on its own connection. For
//      every change made on connmand (the service's Nameservers.Configuration toggled for services, the
//      Powered property of Wired for technologies), the time from the moment a plain D-Bus client of
//      the same bus sees ConnMan's PropertyChanged (the baseline, same run) to the last subscriber
//      holding the new list; p50 and p99 over the changes (targets: services p99 under 10 ms,
//      technologies p99 under 20 ms).
// Usage: bench_netkeeper [changes 200] [idle-seconds 12]

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buspeers/connmand.h"
#include "buspeers/namespaces.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "netservices.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "technology.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using dbuskit::Value;
using google::protobuf::Empty;
using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "bench_netkeeper: %s\n", text.c_str());
  std::exit(1);
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

// What a subscriber's lists showed, and when each arrived: the fingerprint of a list (the service's
// name servers, or whether Wired is powered).
struct Arrivals {
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> seen;

  void Add(std::string fingerprint) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    seen.emplace_back(std::move(fingerprint), now);
  }
  // The first arrival of `fingerprint` at or after `since`.
  std::optional<Clock::time_point> First(const std::string& fingerprint, Clock::time_point since) {
    std::lock_guard lock(mutex);
    for (const auto& [what, when] : seen) {
      if (when >= since && what == fingerprint) return when;
    }
    return std::nullopt;
  }
};

std::string ServicesFingerprint(const netkeeper::Services& services) {
  std::string text;
  for (const auto& service : services.services()) {
    for (const auto& server : service.nameservers_configuration()) text += server + ",";
  }
  return text;
}

std::string TechnologiesFingerprint(const netkeeper::Technologies& technologies) {
  for (const auto& technology : technologies.technologies()) {
    if (technology.name() == "Wired") return technology.powered() ? "on" : "off";
  }
  return "";
}

struct Subscriber {
  grpc::ClientContext context;
  Arrivals arrivals;
  std::thread task;
};

std::shared_ptr<grpc::Channel> OwnChannel(const std::string& address, int id) {
  grpc::ChannelArguments arguments;
  arguments.SetInt("grpc.channel_id", id);  // a connection of its own
  return grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments);
}

// Runs `changes` changes; each waits for the baseline's signal and for every subscriber. The
// latency of a change is from the baseline's sighting to the last subscriber's.
std::vector<double> Measure(int changes, std::vector<std::unique_ptr<Subscriber>>& subscribers, Arrivals& baseline,
                            const std::function<std::pair<std::string, std::string>(int)>& change) {
  std::vector<double> latencies;
  for (int n = 0; n < changes; ++n) {
    const auto start = Clock::now();
    const auto [signal, fingerprint] = change(n);
    std::optional<Clock::time_point> seen;
    if (!buspeers::WaitUntil([&] { return (seen = baseline.First(signal, start)).has_value(); }, 10s)) {
      Die("the plain client did not see change " + std::to_string(n));
    }
    Clock::time_point last = *seen;
    for (auto& subscriber : subscribers) {
      std::optional<Clock::time_point> got;
      if (!buspeers::WaitUntil([&] { return (got = subscriber->arrivals.First(fingerprint, start)).has_value(); }, 10s)) {
        Die("not every subscriber received change " + std::to_string(n));
      }
      last = std::max(last, *got);
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(last - *seen).count());
  }
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 12;
  if (auto entered = buspeers::EnterOwnNamespaces(); !entered) Die(entered.error().Text());
  auto bus = buspeers::PrivateBus::Start();
  if (!bus) Die(bus.error().Text());
  auto plain = (*bus)->Connect();
  if (!plain) Die(plain.error().Text());
  auto announced = (*plain)->Subscribe(
      dbuskit::SignalRule({{"sender", "net.connman"}, {"member", "ServicesChanged"}, {"interface", "net.connman.Manager"}}));
  if (!announced) Die(announced.error().Text());
  auto connmand = buspeers::Connmand::Start(**bus, {.link_up = true});
  if (!connmand) Die(connmand.error().Text());
  // ConnMan sends no property change of a service before it has announced the service.
  for (int i = 0;; ++i) {
    auto signal = (*announced)->Messages().ReceiveFor(30s);
    if (!signal || i == 100) Die("connmand announced no service");
    if (!signal->body.empty() && !signal->body[0].Children().empty()) break;
  }
  std::string service_path;
  if (!buspeers::WaitUntil([&] {
        auto reply = (*plain)->Call({"net.connman", "/", "net.connman.Manager"}, "GetServices");
        if (!reply || reply->empty() || reply->at(0).Children().empty()) return false;
        service_path = *reply->at(0).Children()[0].Children()[0].Text();
        return true;
      })) {
    Die("connmand lists no service");
  }

  progtest::TempFolder folder("bench_netkeeper");
  folder.Put("conf/amplifier.json", R"({"serial":"B0001"})");
  folder.Put("conf/ethernet.json", R"({"method":"dhcp"})");
  folder.Put("conf/wifi.json", R"({"method":"dhcp","power":false})");
  const int port = progtest::FreePort();
  auto env = (*bus)->Env();
  env["DSP_GRPC_SERVER_URL"] = "127.0.0.1:1";
  env["NOTIFICATION_GRPC_SERVER_URL"] = "127.0.0.1:1";
  progtest::Program netkeeper({NETKEEPER_BINARY, "-port", "127.0.0.1:" + std::to_string(port), "-conf", folder.PathOf("conf"),
                               "-hostname-file", folder.PathOf("hostname"), "-forwarding", folder.PathOf("forwarding.conf")},
                              progtest::OneLog(folder.PathOf("log")), env);
  if (!progtest::WaitForPort(port)) Die("netkeeper does not serve");
  const std::string address = "127.0.0.1:" + std::to_string(port);

  // 1. At rest, with the counters task.
  std::this_thread::sleep_for(2s);
  const long ticks_before = progtest::CpuTicks(netkeeper.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long ticks = progtest::CpuTicks(netkeeper.Pid()) - ticks_before;
  const double cpu = 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_seconds;
  std::printf("idle: private dirty %ld kB (target under 4096), CPU %.2f %% over %d s (target under 0.5)\n",
              progtest::SmapsKb(netkeeper.Pid(), "Private_Dirty"), cpu, idle_seconds);

  // 2. The baseline: a plain client of the same bus, following ConnMan's PropertyChanged.
  Arrivals baseline;
  auto changed = (*plain)->Subscribe(dbuskit::SignalRule({{"sender", "net.connman"}, {"member", "PropertyChanged"}}));
  if (!changed) Die(changed.error().Text());
  std::jthread watcher([&](std::stop_token stop) {
    while (auto signal = (*changed)->Messages().Receive(stop)) {
      if (signal->body.size() != 2 || !signal->body[0].Text()) continue;
      std::string text = *signal->body[0].Text() + "=";
      const Value& value = signal->body[1].Unwrapped();
      if (const bool* flag = value.Get<bool>()) text += *flag ? "on" : "off";
      for (const auto& server : value.Children()) text += (server.Text() ? *server.Text() : "") + ",";
      baseline.Add(text);
    }
  });

  std::vector<std::unique_ptr<Subscriber>> services;
  std::vector<std::unique_ptr<Subscriber>> technologies;
  std::vector<std::unique_ptr<netkeeper::ServiceManager::Stub>> service_stubs;
  std::vector<std::unique_ptr<netkeeper::TechnologyManager::Stub>> technology_stubs;
  for (int i = 0; i < 100; ++i) {
    auto subscriber = std::make_unique<Subscriber>();
    service_stubs.push_back(netkeeper::ServiceManager::NewStub(OwnChannel(address, 2 * i)));
    auto reader = service_stubs.back()->SubscribeServices(&subscriber->context, Empty());
    subscriber->task = std::thread([self = subscriber.get(), reader = std::move(reader)] {
      netkeeper::Services list;
      while (reader->Read(&list)) self->arrivals.Add(ServicesFingerprint(list));
    });
    services.push_back(std::move(subscriber));

    auto tech = std::make_unique<Subscriber>();
    technology_stubs.push_back(netkeeper::TechnologyManager::NewStub(OwnChannel(address, 2 * i + 1)));
    auto tech_reader = technology_stubs.back()->SubscribeTechnologies(&tech->context, Empty());
    tech->task = std::thread([self = tech.get(), reader = std::move(tech_reader)] {
      netkeeper::Technologies list;
      while (reader->Read(&list)) self->arrivals.Add(TechnologiesFingerprint(list));
    });
    technologies.push_back(std::move(tech));
  }
  std::this_thread::sleep_for(1s);  // every stream is open

  const dbuskit::Target service{"net.connman", service_path, "net.connman.Service"};
  const auto service_latencies = Measure(changes / 2, services, baseline, [&](int n) {
    const std::string server = n % 2 == 0 ? "10.9.0.1" : "10.9.0.2";
    if (!(*plain)->Call(service, "SetProperty",
                        {Value::String("Nameservers.Configuration"), Value::Variant(Value::Strings({server}))})) {
      Die("connmand refused the name servers");
    }
    return std::pair{"Nameservers.Configuration=" + server + ",", server + ","};
  });
  const dbuskit::Target wired{"net.connman", "/net/connman/technology/ethernet", "net.connman.Technology"};
  const auto technology_latencies = Measure(changes / 2, technologies, baseline, [&](int n) {
    const bool on = n % 2 == 1;
    if (!(*plain)->Call(wired, "SetProperty", {Value::String("Powered"), Value::Variant(Value::Bool(on))})) {
      Die("connmand refused Powered");
    }
    return std::pair{std::string("Powered=") + (on ? "on" : "off"), std::string(on ? "on" : "off")};
  });
  std::printf("100 SubscribeServices clients, %d changes: from the D-Bus signal to the last client p50 %.2f ms, "
              "p99 %.2f ms (target: p99 under 10 ms)\n",
              changes / 2, Percentile(service_latencies, 0.5), Percentile(service_latencies, 0.99));
  std::printf("100 SubscribeTechnologies clients, %d changes: from the D-Bus signal to the last client p50 %.2f ms, "
              "p99 %.2f ms (target: p99 under 20 ms)\n",
              changes / 2, Percentile(technology_latencies, 0.5), Percentile(technology_latencies, 0.99));
  for (auto* list : {&services, &technologies}) {
    for (auto& subscriber : *list) subscriber->context.TryCancel();
    for (auto& subscriber : *list) subscriber->task.join();
  }
  return 0;
}
