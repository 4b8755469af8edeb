/*
 * Tests the client side of the engine's shared memory against a simulated engine living in the
 * same process. The engine creates the objects, the client maps them and checks the header before
 * handing out ring pointers, and the waiter then sleeps on the semaphore named in the sync record,
 * or polls if it has none. Most failure cases overwrite single header words before connecting,
 * since connect is where the header is judged. Counts of open descriptors show that a refused
 * connect gives back what it opened.
 */
#include "src/engine_client.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "depsim/engine.h"
#include "src/period_waiter.h"

namespace pcmbridge {
namespace {

using Clock = std::chrono::steady_clock;

// Names of this process only, so that tests running at once never meet.
std::string uniqueName(std::string_view tag) {
  // The serial makes every call return a different name, so a caller that needs the same name
  // twice has to keep the string.
  static int serial = 0;
  return "pcmb" + std::to_string(getpid()) + "_" + std::to_string(++serial) + std::string(tag);
}

// The count includes the descriptor that the directory iterator itself holds. It is there on every
// call, so compare two counts rather than reading one as absolute.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Returns null after recording the failure. ASSERT macros cannot be used in a function that
// returns a value, so each caller has to check the pointer itself.
std::unique_ptr<depsim::Engine> makeEngine(depsim::Setup setup) {
  auto engine = depsim::Engine::Create(setup);
  EXPECT_TRUE(engine.has_value()) << (engine ? "" : engine.error().Text());
  return engine ? std::move(*engine) : nullptr;
}

// The two channel counts differ so that a mix-up of transmit and receive shows in the results.
depsim::Setup setupNamed(std::string name) {
  depsim::Setup setup;
  setup.name = std::move(name);
  setup.transmitChannels = 3;
  setup.receiveChannels = 2;
  return setup;
}

TEST(ShmRegion, NamesAndObjects) {
  const std::string base = uniqueName("");
  // Pads the unique base to exactly 31 characters, the longest name that open accepts; one more
  // gives EINVAL below.
  const std::string name31 = base + std::string(31 - base.size(), 'n');
  auto engine = makeEngine(setupNamed(name31));
  ASSERT_NE(engine, nullptr);

  ShmRegion region;
  EXPECT_EQ(region.open(name31), 0) << "31 characters";
  EXPECT_GT(region.size(), 0u);
  EXPECT_EQ(region.open(name31), EALREADY);
  region.close();
  // Closing a region that is already closed must do no harm.
  region.close();
  EXPECT_EQ(region.name(), "");

  EXPECT_EQ(region.open(name31 + "x"), EINVAL) << "32 characters";
  EXPECT_EQ(region.open(""), EINVAL);
  EXPECT_EQ(region.open(uniqueName("absent")), ENOENT);
}

TEST(EngineClient, ConnectsToTheRingsOfEitherLayout) {
  for (bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separate objects" : "one object");
    auto setup = setupNamed(uniqueName("c"));
    setup.separateObjects = separate;
    auto engine = makeEngine(setup);
    ASSERT_NE(engine, nullptr);

    EngineClient client;
    ASSERT_EQ(client.connect(setup.name, 1), 0);
    EXPECT_EQ(client.connect(setup.name), EALREADY);
    EXPECT_EQ(client.mode(), 1);
    EXPECT_EQ(client.header().transmitChannels, 3u);
    EXPECT_EQ(client.header().receiveChannels, 2u);
    EXPECT_EQ(client.header().ringLength, setup.ringLength);
    EXPECT_EQ(client.header().periodLength, setup.periodLength);
    EXPECT_EQ(client.header().flags & EngineClient::kSeparateBuffers, separate ? 1u : 0u);
    ASSERT_NE(client.syncRecord(), nullptr);
    EXPECT_EQ(client.syncRecord()->mode, 1);
    EXPECT_EQ(client.syncRecord()->name, engine->semaphoreName());

    // The engine's samples reach the client's channel pointers, and back.
    engine->Advance(2);
    EXPECT_EQ(client.periodCounter(), 2u);
    // Two periods have been written, and frame periodLength + 5 lies in the second, so this fails
    // if only the first one arrived. Channel 1 is the last of two, which makes index 2 below the
    // first invalid one.
    EXPECT_EQ(client.receiveChannel(1)[setup.periodLength + 5], depsim::receiveSample(1, setup.periodLength + 5));
    EXPECT_EQ(client.receiveChannel(2), nullptr);
    // Channel 2 is the last of the three transmit rings, so a wrong stride or offset would put
    // this sample elsewhere.
    client.transmitChannel(2)[7] = 1234;
    EXPECT_EQ(engine->TransmitRing(2)[7], 1234);
    EXPECT_EQ(client.transmitChannel(3), nullptr);

    EXPECT_EQ(client.active(), 1u);
    engine->SetActive(false);
    EXPECT_EQ(client.active(), 0u);
    // After this the mapping is gone, so the accessors have to answer with null or 0 instead of
    // reading through old pointers.
    client.disconnect();
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.receiveChannel(0), nullptr);
    EXPECT_EQ(client.periodCounter(), 0u);
  }
}

TEST(EngineClient, FailuresLeaveNothingOpen) {
  const int before = openDescriptors();

  const std::string empty = uniqueName("e");
  auto guard = depsim::Engine::CreateEmptyObject(empty);
  ASSERT_TRUE(guard.has_value());
  EngineClient client;
  EXPECT_EQ(client.connect(empty), EAGAIN);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(openDescriptors(), before);

  auto setup = setupNamed(uniqueName("f"));
  auto engine = makeEngine(setup);
  ASSERT_NE(engine, nullptr);
  // A new baseline, because the running engine may hold descriptors of its own.
  const int withEngine = openDescriptors();
  // By the time the missing objects are noticed the main object has been opened, so this covers
  // the clean-up of a half-finished connect.
  engine->PokeHeader(depsim::header::kFlags, 1);  // says Tx and Rx objects that do not exist
  EXPECT_EQ(client.connect(setup.name), ENOENT);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(openDescriptors(), withEngine);
  EXPECT_EQ(client.connect(uniqueName("absent")), ENOENT);
}

TEST(EngineClient, RefusesHeadersThatDoNotFitTheObjects) {
  auto setup = setupNamed(uniqueName("h"));
  auto engine = makeEngine(setup);
  ASSERT_NE(engine, nullptr);
  const std::uint32_t L = setup.ringLength;
  // The rings start at 0x200 with 4 bytes per sample. With L = 960 and 3 + 2 channels that is 512
  // + 19200 = 19712 bytes.
  const std::uint32_t mainSize = 0x200 + L * 4 * (setup.transmitChannels + setup.receiveChannels);

  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    std::size_t alsoOffset = 0;  // a second word, 0 for none
    std::uint32_t alsoValue = 0;
  };
  // Each row breaks one rule. The longer rings also need a matching stride of 4 x 2L, or the
  // stride check would refuse them before the size check. The offset 0xFFFFFFF0 guards against
  // 32-bit sums: with L = 960, adding 11520 bytes of transmit rings wraps to 11504, which would
  // seem to fit.
  const Case cases[] = {
      {"ring length 0", depsim::header::kRingLength, 0},
      {"period 0", depsim::header::kPeriodLength, 0},
      {"ring not a multiple of the period", depsim::header::kPeriodLength, 100},
      {"stride not 4 x L", depsim::header::kChannelStride, L * 4 + 4},
      {"stride 0", depsim::header::kChannelStride, 0},
      {"longer rings than the object", depsim::header::kRingLength, L * 2, depsim::header::kChannelStride, L * 8},
      {"transmit channels beyond the bound", depsim::header::kTransmitChannels, 257},
      {"receive channels past the end", depsim::header::kReceiveChannels, setup.receiveChannels + 1},
      {"transmit rings past the end", depsim::header::kTransmitOffset, mainSize - 4},
      {"transmit offset past 4 GB wrap", depsim::header::kTransmitOffset, 0xFFFFFFF0u},
      {"misaligned ring", depsim::header::kReceiveOffset, 0x200 + L * 4 * setup.transmitChannels + 2},
      {"sync record past the end", depsim::header::kSyncOffset, mainSize - 8},
      {"sync name without its end", depsim::header::kSyncOffset, mainSize - 12},
      {"misaligned sync record", depsim::header::kSyncOffset, 0x102},
  };
  const int before = openDescriptors();
  for (const auto& c : cases) {
    // Each case starts from the engine's own header.
    auto fresh = makeEngine(setupNamed(uniqueName("m")));
    ASSERT_NE(fresh, nullptr);
    // Fills the object's last four bytes with a non-zero character, so that a semaphore name
    // running up to the end finds no terminator there.
    if (c.offset == depsim::header::kSyncOffset) fresh->PokeHeader(mainSize - 4, 0x41414141);
    fresh->PokeHeader(c.offset, c.value);
    if (c.alsoOffset != 0) fresh->PokeHeader(c.alsoOffset, c.alsoValue);
    EngineClient client;
    EXPECT_EQ(client.connect(fresh->setup().name), EINVAL) << c.what;
    EXPECT_FALSE(client.connected()) << c.what;
  }
  EXPECT_EQ(openDescriptors(), before);

  // The control case: it shows that the refusals above come from the changed words and not from
  // the common setup.
  EngineClient sound;
  EXPECT_EQ(sound.connect(setup.name), 0) << "the untouched header is accepted";
}

TEST(PeriodWaiter, WithoutASyncRecordItPolls) {
  auto setup = setupNamed(uniqueName("p"));
  auto engine = makeEngine(setup);
  ASSERT_NE(engine, nullptr);
  // A sync offset of 0 means that the engine offers no record. That is a valid header, so connect
  // succeeds and opening the semaphore with null is no error.
  engine->PokeHeader(depsim::header::kSyncOffset, 0);
  EngineClient client;
  ASSERT_EQ(client.connect(setup.name), 0);
  EXPECT_EQ(client.syncRecord(), nullptr);
  PeriodWaiter waiter;
  EXPECT_EQ(waiter.openSemaphore(client.syncRecord()), 0);
  EXPECT_FALSE(waiter.waitsOnSemaphore());
  const auto start = Clock::now();
  EXPECT_EQ(waiter.waitPeriod(), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1));
}

TEST(PeriodWaiter, SemaphoreWakesEachPeriodAndTimesOut) {
  auto setup = setupNamed(uniqueName("s"));
  auto engine = makeEngine(setup);
  ASSERT_NE(engine, nullptr);
  EngineClient client;
  ASSERT_EQ(client.connect(setup.name), 0);
  PeriodWaiter waiter;
  ASSERT_EQ(waiter.openSemaphore(client.syncRecord()), 0);
  ASSERT_TRUE(waiter.waitsOnSemaphore());

  // Each Advance posts once and each wait takes one post, so nothing is left over for the wait
  // that must time out.
  for (int i = 0; i < 3; ++i) {
    engine->Advance();
    EXPECT_EQ(waiter.waitPeriod(), 0) << i;
  }
  const auto start = Clock::now();
  EXPECT_EQ(waiter.waitPeriod(), ETIMEDOUT);
  // The lower bound only proves that the wait really blocked; there is no upper bound, so a loaded
  // machine cannot fail it.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));

  // The period counter moves even without a post: three periods above and this one make 4.
  engine->SetPosting(false);
  engine->Advance();
  EXPECT_EQ(client.periodCounter(), 4u);
}

TEST(PeriodWaiter, AMissingSemaphoreLeavesItPolling) {
  auto setup = setupNamed(uniqueName("n"));
  auto engine = makeEngine(setup);
  ASSERT_NE(engine, nullptr);
  // Removes the name while the sync record still points to it. The error is reported, yet the
  // waiter remains usable by polling.
  sem_unlink(engine->semaphoreName().c_str());
  EngineClient client;
  ASSERT_EQ(client.connect(setup.name), 0);
  PeriodWaiter waiter;
  EXPECT_EQ(waiter.openSemaphore(client.syncRecord()), ENOENT);
  EXPECT_FALSE(waiter.waitsOnSemaphore());
  EXPECT_EQ(waiter.waitPeriod(), 0);
}

TEST(Realtime, WithoutRootOnlyWarns) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // A child process is used because giving up root and redirecting stderr could not be undone for
  // the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    const int policy = sched_getscheduler(0);
    setRealtimePriority("pcmbridge");
    // Exit codes tell the parent what happened: 3 if root could not be dropped, 4 if the policy
    // changed. _exit skips the exit handlers and stream buffers inherited from the test program.
    _exit(sched_getscheduler(0) == policy ? 0 : 4);
  }
  // The parent must close its own write end first, or the read loop below would never see the end
  // of the pipe.
  close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the scheduling policy changed";
  // Compares the whole of stderr, so an additional message from the child would fail too.
  EXPECT_EQ(text, "WARNING: pcmbridge has not been run as root so thread priority will not be changed to realtime.\n");
}

TEST(ErrorText, SystemTexts) {
  // Zero means no error and gives an empty text, unlike strerror, which has a text for it.
  EXPECT_EQ(errorText(0), "");
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  EXPECT_EQ(errorText(ETIMEDOUT), "Connection timed out");
}

}  // namespace
}  // namespace pcmbridge
