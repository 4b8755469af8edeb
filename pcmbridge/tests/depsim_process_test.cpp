// The depsim program as the bridge's process tests run it: it serves an instance, follows its
// signals, and removes everything when it stops.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "src/engine_client.h"
#include "src/period_waiter.h"

namespace {

using namespace std::chrono_literals;

// Polls cond every 10 ms for at most `limit`.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

TEST(DepsimProgram, ServesFollowsItsSignalsAndCleansUp) {
  progtest::TempFolder folder("depsim");
  const std::string name = "depsim" + std::to_string(getpid());
  progtest::Program depsim(DEPSIM_BINARY, {"-name", name, "-tx", "1", "-rx", "4", "-ring", "960", "-period", "48"},
                           progtest::Files(folder.PathOf("depsim")));
  ASSERT_TRUE(depsim.Started()) << depsim.StartError();
  ASSERT_TRUE(eventually([&] { return depsim.Out().find("depsim serving") != std::string::npos; })) << depsim.Err();

  pcmbridge::EngineClient client;
  ASSERT_EQ(client.connect(name), 0);
  EXPECT_EQ(client.header().receiveChannels, 4u);
  EXPECT_EQ(client.header().transmitChannels, 1u);
  pcmbridge::PeriodWaiter waiter;
  ASSERT_EQ(waiter.openSemaphore(client.syncRecord()), 0);
  ASSERT_TRUE(waiter.waitsOnSemaphore());
  // Posts made before the open are counted too, so a wait returns at once until they are taken.
  const auto first = client.periodCounter();
  for (int i = 0; i < 1000 && client.periodCounter() < first + 3; ++i) EXPECT_EQ(waiter.waitPeriod(), 0);
  EXPECT_GE(client.periodCounter(), first + 3);

  const auto before = client.periodCounter();
  depsim.Signal(SIGUSR1);
  EXPECT_TRUE(eventually([&] { return client.periodCounter() >= before + 11; }));
  depsim.Signal(SIGUSR2);
  EXPECT_TRUE(eventually([&] { return client.active() == 0; }));

  waiter.closeSemaphore();
  client.disconnect();
  EXPECT_EQ(depsim.Stop(SIGINT), 0);
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + name));
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + name + "_period"));
  EXPECT_NE(depsim.Out().find("transmit periods taken"), std::string::npos);
}

}  // namespace
