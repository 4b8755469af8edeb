// bench_timetabler: 10,000 tasks in 100 stories.
//   1. the built timetabler empty and with them: CPU over 10 s at rest, private dirty memory;
//   2. AddTask through gRPC (save and rebuild), p50 and p99;
//   3. a rebuild of the 10,000 in this process;
//   4. 1,000 executions due at one tick, from the tick to the last datagram received.

#include <arpa/inet.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "basekit/logger.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "progtest/port.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "src/executor.h"
#include "src/model.h"
#include "src/schedule.h"
#include "timetabler.grpc.pb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds 100 stories of 100 tasks, alternating between "day" and "monday" so that both daily and
// weekly jobs occur. The times are spread by index: story 3, task 30 gets the id "id-3-30" and the
// time "6:33", from 30 % 24 and (3 + 30) % 60.
timetabler::Configuration TenThousand() {
  timetabler::Configuration c;
  for (int s = 0; s < 100; ++s) {
    timetabler::Story story{"story-" + std::to_string(s), 1, s % 2 == 0 ? "day" : "monday", {}, true};
    for (int t = 0; t < 100; ++t) {
      story.Tasks.push_back({"id-" + std::to_string(s) + "-" + std::to_string(t),
                             std::to_string(t % 24) + ":" + std::to_string((s + t) % 60),
                             {"/player/volume", {std::to_string(t)}}, {"127.0.0.1"}, true});
    }
    c.Stories.push_back(std::move(story));
  }
  return c;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU ticks used during the rest period, and the private dirty memory at its end.
struct AtRest {
  long cpu_ticks;
  long dirty_kb;
};

// Sleeps 2 s first so that startup work is not counted, then takes the difference of two tick
// readings 10 s apart. Braced initialisers are evaluated left to right, so the second tick reading
// comes before the memory is read. A call takes about 12 s.
AtRest Measure(const progtest::Program& program) {
  std::this_thread::sleep_for(2s);
  const long before = progtest::CpuTicks(program.Pid());
  std::this_thread::sleep_for(10s);
  return {progtest::CpuTicks(program.Pid()) - before, progtest::SmapsKb(program.Pid(), "Private_Dirty")};
}

}  // namespace

int main() {
  progtest::TempFolder folder("bench_timetabler");
  fakegrpc::FakeServer hub;
  const protofiles::Notification linked;
  (void)linked;
  // Converts ticks to seconds in the report below: at 100 ticks per second, 5 ticks are 0.05 s,
  // which over 10 s is 0.5 % of a core.
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  // The sink drops every line, so writing log output does not add to the times measured in this
  // process.
  basekit::Logger quiet(basekit::LogStyle::kLeveled, [](std::string_view) {});

  // The empty pass has to come first: both passes use the same configuration path, and the file is
  // saved there at the start of the second, before the daemon is launched.
  for (const bool full : {false, true}) {
    if (full) (void)timetabler::Save(TenThousand(), folder.PathOf("timetabler.json"));
    const int port = progtest::FreePort();
    progtest::Program daemon(std::string(TIMETABLER_BINARY),
                             std::vector<std::string>{"-http", std::to_string(port), "-config", folder.PathOf("timetabler.json")},
                             progtest::Files(folder.PathOf(full ? "full" : "empty")),
                             progtest::Program::Env{{"NOTIFICATION_GRPC_SERVER_URL", hub.Address()}});
    // The comma expression prints the message and then makes main return 1.
    if (!progtest::WaitForPort(port, 20s)) return std::fprintf(stderr, "timetabler does not serve\n"), 1;
    const AtRest rest = Measure(daemon);
    std::printf("%s: at rest %.3f %% of a core over 10 s, private dirty %ld kB\n", full ? "10,000 tasks" : "empty",
                100.0 * static_cast<double>(rest.cpu_ticks) / static_cast<double>(ticks_per_second) / 10.0, rest.dirty_kb);
    // AddTask is measured against the full table alone.
    if (!full) continue;
    auto stub = timetablerproto::TimetablerService::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    std::vector<double> times;
    // Each call goes to a different story, "story-0" to "story-49", all of which exist in the
    // saved configuration.
    for (int i = 0; i < 50; ++i) {
      timetablerproto::AddTaskMessage task;
      task.set_story("story-" + std::to_string(i));
      task.set_at("12:00");
      task.mutable_action()->set_address("/player/stop");
      task.set_enabled(false);  // the table stays at 10,000 jobs
      timetablerproto::EmptyMessage reply;
      grpc::ClientContext context;
      // Started after the message is filled in, so the time covers the call and not the
      // preparation.
      const auto start = Clock::now();
      // A failed call leaves no time behind; the number of calls printed below is therefore the
      // number that succeeded.
      if (stub->AddTask(&context, task, &reply).ok()) times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    // Guards the indexing below, which needs at least one element. With all 50 calls successful,
    // p50 is index 25 and p99 is 50 * 99 / 100 = 49, the slowest call.
    if (!times.empty()) {
      std::printf("AddTask with 10,000 tasks (save and rebuild), %zu calls: p50 %.2f ms, p99 %.2f ms\n", times.size(),
                  times[times.size() / 2], times[times.size() * 99 / 100]);
    }
  }

  // The rebuild in this process.
  {
    // Built once outside the loop, so the times cover Rebuild and not the making of the 10,000
    // tasks.
    const timetabler::Configuration configuration = TenThousand();
    basekit::RealClock clock;
    timetabler::Scheduler scheduler(clock);
    std::vector<double> times;
    // The same scheduler is rebuilt 20 times, so all rounds but the first start from a scheduler
    // that already went through a rebuild. Jobs() below reports the count after the last one.
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      (void)scheduler.Rebuild(configuration.Stories, quiet);
      times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("rebuild of 10,000 day and week jobs: p50 %.2f ms, max %.2f ms (%zu jobs)\n", times[times.size() / 2],
                times.back(), scheduler.Jobs());
  }

  // 1,000 executions due at one tick, to a socket of this process.
  {
    const int receive_port = progtest::FreePort();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(receive_port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 8 MiB, so that datagrams can queue while the loop below is still submitting and nobody is
    // receiving. Linux silently caps the request at net.core.rmem_max.
    const int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Bound before anything is submitted: a UDP datagram sent to a port without a socket is lost.
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return 1;
    timetabler::Executor executor(nullptr, quiet, receive_port);
    timetabler::Configuration c;
    // A "second" story needs no time of day, so its tasks carry an empty one and all fall due at
    // the same tick.
    timetabler::Story story{"s", 1, "second", {}, true};
    for (int i = 0; i < 1000; ++i) story.Tasks.push_back({"t" + std::to_string(i), "", {"/player/volume", {"1"}}, {"127.0.0.1"}, true});
    c.Stories.push_back(story);
    // Time moves here by Advance, so the jobs fall due without a real wait. The table is built
    // before the clock is moved on, which makes that one second the step that triggers them.
    basekit::ManualClock manual;
    timetabler::Scheduler scheduler(manual);
    (void)scheduler.Rebuild(c.Stories, quiet);
    manual.Advance(1s);
    // Real time, not the manual clock: the measurement covers Tick, the 1,000 submissions and the
    // receipt.
    const auto start = Clock::now();
    for (auto& execution : scheduler.Tick(manual.Now())) executor.Submit(std::move(execution));
    int got = 0;
    char buffer[256];
    while (got < 1000) {
      pollfd ready{fd, POLLIN, 0};
      // Two seconds without a datagram, or a poll error, end the loop, so a lost datagram shows up
      // as a count below 1,000 and not as a hang.
      if (poll(&ready, 1, 2000) <= 0) break;
      // One recv takes one whole datagram, so counting calls counts datagrams; anything beyond 256
      // bytes would be cut off without affecting the count.
      if (recv(fd, buffer, sizeof buffer, 0) > 0) ++got;
    }
    std::printf("1,000 executions due at one tick: %d datagrams received, the last %.1f ms after the tick\n", got,
                Ms(Clock::now() - start));
    close(fd);
  }
  return 0;
}
