// Executions as the hosts' OSC ports see them: oscdump prints each datagram with its types.

#include "src/executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace timetabler {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects log lines under a mutex, as the executor may log from its own threads. Declare it
// before the Executor, so that it is destroyed after it.
class Lines {
 public:
  // Counts lines that contain the text, not occurrences, so a test need not know the whole line.
  int Count(std::string_view text) const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(std::ranges::count_if(lines_, [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard guard(mutex_);
                        lines_.emplace_back(line);
                      }};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Knows one name and fails for any other, which forces the fallback to the host as written.
class Named final : public HostResolver {
 public:
  basekit::Result<std::string> Resolve(const std::string& host) override {
    if (host == "amp-1") return std::string("127.0.0.1");
    return basekit::Fail("Host name not found");
  }
};

// oscdump on a free port; the lines it printed, without their time tags.
class Dump {
 public:
  Dump() : folder("timetabler_dump"), port(progtest::FreePort()),
           dump({"/usr/bin/oscdump", "-L", std::to_string(port)}, progtest::Files(folder.PathOf("dump"))) {
    // A datagram sent before the port is bound would be lost.
    std::this_thread::sleep_for(300ms);  // oscdump binds before it prints anything
  }
  // Polls for about 4 seconds (400 times 10 ms). On timeout it returns what there is, so the
  // caller's matcher shows the lines that did arrive.
  std::vector<std::string> Wait(std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i) {
      lines.clear();
      for (const auto& line : basekit::Split(dump.Out(), "\n")) {
        // Cuts through the first space, where the time tag ends. A line without a space stays
        // whole, because npos + 1 wraps to 0.
        if (!line.empty()) lines.push_back(line.substr(line.find(' ') + 1));
      }
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }
  progtest::TempFolder folder;
  int port;
  progtest::Program dump;
};

TEST(Execution, EveryHostGetsOneDatagramInOrderWithTypedArguments) {
  Dump dump;
  Lines lines;
  Executor executor(std::make_shared<Named>(), lines.log, dump.port, 1);
  // The types read ifsf: 1 is an integer, 1.5 a float, on a string, and 5000000000 is too large
  // for 32 bits and becomes a float, which holds it exactly (9765625 times 512).
  executor.Execute({{"/dsp/OUTPUT/*/MUTE01/ON_OFF", {"1", "1.5", "on", "5000000000"}}, {"amp-1", "127.0.0.1"}});
  executor.Execute({{"/player/stop", {}}, {"localhost"}});
  // No hosts means no datagram, so the three calls give 2 + 1 + 0 lines.
  executor.Execute({{"/player/next", {}}, {}});
  EXPECT_THAT(dump.Wait(3), ElementsAre("/dsp/OUTPUT/*/MUTE01/ON_OFF ifsf 1 1.500000 \"on\" 5000000000.000000",
                                        "/dsp/OUTPUT/*/MUTE01/ON_OFF ifsf 1 1.500000 \"on\" 5000000000.000000",
                                        "/player/stop "));
  EXPECT_EQ(lines.Count("[ERROR] avahi resolve error : Host name not found"), 2);  // 127.0.0.1 and localhost
  EXPECT_EQ(lines.Count("executing task : /dsp/OUTPUT/*/MUTE01/ON_OFF, [1 1.5 on 5000000000] on host : amp-1"), 1);
}

TEST(Execution, WithoutABusEveryHostIsUsedAsWrittenWithAWarning) {
  Dump dump;
  Lines lines;
  Executor executor(nullptr, lines.log, dump.port, 2);
  // Submit may return before anything is sent, so the wait below is what proves delivery.
  ASSERT_TRUE(executor.Submit({{"/micro/power", {"0"}}, {"127.0.0.1"}}));
  EXPECT_THAT(dump.Wait(1), ElementsAre("/micro/power i 0"));
  // Counting straight after the wait relies on the warning being logged before the datagram goes
  // out.
  EXPECT_EQ(lines.Count("[WARNING] no local dns resolver available, fallback to hostname 127.0.0.1"), 1);
}

}  // namespace
}  // namespace timetabler
