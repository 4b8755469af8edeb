// No peer outlives the test that started it: not when the test fails, not when it crashes.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "buspeers/tools.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace buspeers {
namespace {

bool Gone(pid_t pid) {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }  // orphans come to us, the subreaper: reap them
  return ::kill(pid, 0) != 0;
}

TEST(Leftovers, NoPeerOutlivesAFailingOrCrashingTest) {
  // Orphaned peers are handed to this process rather than to PID 1, so that it can see them go.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  progtest::TempFolder folder("buspeers_leftover");
  for (const char* mode : {"unwind", "abort"}) {
    SCOPED_TRACE(mode);
    // The probe's own temporary folders go inside ours: the crashing probe cannot remove them.
    const std::string temp = folder.PathOf(std::string(mode) + "-tmp");
    std::filesystem::create_directories(temp);
    progtest::Program probe({BUSPEERS_PROBE, mode}, progtest::Files(folder.PathOf(mode)), {{"TMPDIR", temp}});
    ASSERT_TRUE(probe.Started()) << probe.StartError();
    const auto status = probe.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << "the probe did not end";
    EXPECT_EQ(*status, std::string_view(mode) == "abort" ? -1 : 1) << probe.Err();
    std::istringstream pids(probe.Out());
    int count = 0;
    for (pid_t pid = 0; pids >> pid; ++count) {
      EXPECT_TRUE(WaitUntil([&] { return Gone(pid); })) << "peer " << pid << " outlived the probe";
    }
    EXPECT_GE(count, 6) << probe.Err();  // two buses, the mock, two avahi-daemons, connmand
  }
}

}  // namespace
}  // namespace buspeers
