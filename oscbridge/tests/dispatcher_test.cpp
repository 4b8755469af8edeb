/*
 * Tests the route table and the dispatcher that feeds it. Recorder notes which routes ran, and a
 * manual clock lets the tests set waiting times to the nanosecond. Most dispatcher tests call
 * HandleNext themselves, so no second thread is involved; the last one starts the real task.
 */
#include "src/dispatcher.h"

#include <gtest/gtest.h>

#include "tests/log_lines.h"

namespace oscbridge {
namespace {

using namespace std::chrono_literals;

// A route table that writes down which route each message reached.
struct Recorder {
  // An entry is the route's address, a blank and the message's address, so a pattern and the route
  // it reached can be told apart.
  std::vector<std::string> reached;
  RouteTable routes;
  void Add(const std::string& address) {
    // The handler captures this, so a Recorder must stay where it is once a route is added. The
    // address is captured by value because the parameter is gone when the handler runs.
    routes.Register(address, [this, address](const Message& m) { reached.push_back(address + " " + m.address); });
  }
};

TEST(RouteTable, RefusesAddressesWithPatternCharactersAndSecondRegistrations) {
  RouteTable routes;
  int first = 0;
  EXPECT_TRUE(routes.Register("/a/b", [&](const Message&) { ++first; }));
  // The refused handler fails the test if it ever runs, which shows that the earlier route was
  // kept.
  EXPECT_FALSE(routes.Register("/a/b", [](const Message&) { FAIL() << "the second route of /a/b ran"; }));
  for (const char* bad : {"/a b", "/a*", "/a?", "/a,b", "/a[1]", "/a]", "/{a}", "/a}", "/#a"}) {
    EXPECT_FALSE(routes.Register(bad, [](const Message&) {})) << bad;
  }
  EXPECT_EQ(routes.Dispatch({"/a/b", {}}), 1u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(routes.Size(), 1u);
}

TEST(RouteTable, APatternReachesEveryRouteItMatches) {
  Recorder r;
  for (const char* a : {"/network/wifi", "/network/wifi/mode", "/dsp/OUTPUT/CHL001/MUTE01/ON_OFF",
                        "/dsp/OUTPUT/CHL002/MUTE01/ON_OFF", "/dsp/INPUT/CHL001/MUTE01/ON_OFF"}) {
    r.Add(a);
  }
  EXPECT_EQ(r.routes.Dispatch({"/network/wifi", {}}), 1u);
  EXPECT_EQ(r.routes.Dispatch({"/dsp/OUTPUT/*/MUTE01/ON_OFF", {}}), 2u);
  EXPECT_EQ(r.routes.Dispatch({"/", {}}), 0u);
  EXPECT_EQ(r.routes.Dispatch({"", {}}), 0u);
  // The brace is never closed, so nothing is reached.
  EXPECT_EQ(r.routes.Dispatch({"/network/{wifi", {}}), 0u);
  EXPECT_EQ(r.reached, (std::vector<std::string>{"/network/wifi /network/wifi",
                                                 "/dsp/OUTPUT/CHL001/MUTE01/ON_OFF /dsp/OUTPUT/*/MUTE01/ON_OFF",
                                                 "/dsp/OUTPUT/CHL002/MUTE01/ON_OFF /dsp/OUTPUT/*/MUTE01/ON_OFF"}));
}

// The members outlive the Dispatcher, which the tests create as a local variable.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() { recorder.Add("/a"), recorder.Add("/b"), recorder.Add("/c"); }
  Recorder recorder;
  basekit::ManualClock clock;
  testing::LogLines lines;
};

// The limit is inclusive: after 200 ms the message runs, and at 200 ms + 1 ns it is skipped.
// HandleNext returns true in both cases, since it did take a packet.
TEST_F(DispatcherTest, AMessageThatWaitedExactlyTheTimeoutIsDispatchedOneNanosecondMoreIsDropped) {
  Dispatcher dispatcher(recorder.routes, clock, lines.log, {.timeout = 200ms, .queue = 10});
  ASSERT_TRUE(dispatcher.Dispatch({{"/a", {}}}));
  clock.Advance(200ms);
  ASSERT_TRUE(dispatcher.HandleNext());
  ASSERT_TRUE(dispatcher.Dispatch({{"/b", {}}}));
  clock.Advance(200ms + 1ns);
  ASSERT_TRUE(dispatcher.HandleNext());
  EXPECT_EQ(recorder.reached, (std::vector<std::string>{"/a /a"}));
  EXPECT_EQ(lines.Count("[WARNING] Skipping message, deadline exceeded by 1 nanoseconds"), 1);
}

TEST_F(DispatcherTest, ABundlesMessagesCarryItsReceiptTime) {
  // The first handler takes 150 ms: the third message of the bundle then waited 300 ms.
  recorder.routes.Register("/slow", [this](const Message&) { clock.Advance(150ms); });
  Dispatcher dispatcher(recorder.routes, clock, lines.log, {.timeout = 200ms, .queue = 10});
  // All three count from time 0. The first /slow has waited 0 ms and the second 150 ms, so both
  // run; /a has waited 300 ms, which is 100 ms or 100000000 ns too long. A single HandleNext works
  // through the whole bundle.
  ASSERT_TRUE(dispatcher.Dispatch({{"/slow", {}}, {"/slow", {}}, {"/a", {}}}));
  ASSERT_TRUE(dispatcher.HandleNext());
  EXPECT_TRUE(recorder.reached.empty());
  EXPECT_EQ(lines.Count("Skipping message, deadline exceeded by 100000000 nanoseconds"), 1);
}

TEST_F(DispatcherTest, AFullQueueDropsPacketsWithOneWarningASecond) {
  Dispatcher dispatcher(recorder.routes, clock, lines.log, {.timeout = 2s, .queue = 2});
  EXPECT_TRUE(dispatcher.Dispatch({{"/a", {}}}));
  EXPECT_TRUE(dispatcher.Dispatch({{"/b", {}}}));
  // The first drop is logged at once as 1 dropped, and the next four are only counted. The drop
  // one second later reports those four and itself, hence 5.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(dispatcher.Dispatch({{"/c", {}}}));
  EXPECT_EQ(lines.Count("Dropping OSC packets, the dispatcher's queue is full : 1 dropped"), 1);
  // One second stays below the 2 s timeout, so the two queued packets are still fresh enough to
  // run afterwards.
  clock.Advance(1s);
  EXPECT_FALSE(dispatcher.Dispatch({{"/c", {}}}));
  EXPECT_EQ(lines.Count("Dropping OSC packets, the dispatcher's queue is full : 5 dropped"), 1);
  // What was queued is still served, in order.
  ASSERT_TRUE(dispatcher.HandleNext());
  ASSERT_TRUE(dispatcher.HandleNext());
  EXPECT_EQ(recorder.reached, (std::vector<std::string>{"/a /a", "/b /b"}));
}

TEST_F(DispatcherTest, ItsTaskServesUntilStopped) {
  basekit::RealClock real;
  // Atomic because the dispatcher's task counts while the test thread reads.
  std::atomic<int> served = 0;
  RouteTable routes;
  routes.Register("/n", [&](const Message&) { ++served; });
  Dispatcher dispatcher(routes, real, lines.log, {.timeout = 2s, .queue = 100});
  dispatcher.Start();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(dispatcher.Dispatch({{"/n", {}}}));
  // Waits at most 2000 times 5 ms, about 10 s, and leaves as soon as all 50 are served. The queue
  // of 100 is large enough that none is dropped.
  for (int i = 0; i < 2000 && served < 50; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(served, 50);
  dispatcher.Stop();
  // Once stopped, the dispatcher refuses new packets.
  EXPECT_FALSE(dispatcher.Dispatch({{"/n", {}}}));
}

}  // namespace
}  // namespace oscbridge
