// The helpers against the system's own small programs: what a process test relies on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace progtest {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Runs the same ls twice, first with a file per stream and then with one log, so that the two ways
// of redirecting can be compared.
TEST(Program, KeepsOutputAndStatusApartOrInOneLog) {
  TempFolder folder;
  Program echo({"/bin/echo", "one", "two"}, Files(folder.PathOf("echo")));
  ASSERT_TRUE(echo.Started()) << echo.StartError();
  EXPECT_EQ(echo.Wait(), 0);
  EXPECT_EQ(echo.Out(), "one two\n");
  EXPECT_EQ(echo.Err(), "");

  // ls writes the folder it finds to standard output and the missing one to standard error.
  const std::string missing = folder.PathOf("missing");
  Program apart({"/bin/ls", "-d", "/", missing}, Files(folder.PathOf("apart")));
  // ls exits with 2 when it cannot reach a path named on its command line, yet it still lists the
  // others.
  EXPECT_EQ(apart.Wait(), 2);
  EXPECT_EQ(apart.Out(), "/\n");
  EXPECT_THAT(apart.Err(), HasSubstr(missing));
  Program together({"/bin/ls", "-d", "/", missing}, OneLog(folder.PathOf("together.log")));
  EXPECT_EQ(together.Wait(), 2);
  EXPECT_THAT(together.Err(), HasSubstr("/\n"));
  EXPECT_THAT(together.Err(), HasSubstr(missing));
  // Out and Err read the same file here, so they agree once the program has ended.
  EXPECT_EQ(together.Out(), together.Err());
}

TEST(Program, SetsItsEnvironmentOverTheInheritedOne) {
  TempFolder folder;
  ::setenv("PROGTEST_INHERITED", "old", 1);
  // The environment is put together in the constructor, so the variable can be unset again before
  // the output is read.
  Program env({"/usr/bin/env"}, Files(folder.PathOf("env")), {{"PROGTEST_INHERITED", "new"}, {"PROGTEST_ADDED", "1"}});
  EXPECT_EQ(env.Wait(), 0);
  ::unsetenv("PROGTEST_INHERITED");
  EXPECT_THAT(env.Out(), HasSubstr("PROGTEST_INHERITED=new\n"));
  EXPECT_THAT(env.Out(), HasSubstr("PROGTEST_ADDED=1\n"));
  // Finding the new value is not enough: a child given both entries would print the old one too.
  EXPECT_THAT(env.Out(), ::testing::Not(HasSubstr("PROGTEST_INHERITED=old")));
}

TEST(Program, WaitsStopsAndKills) {
  TempFolder folder;
  Program sleeper({"/bin/sleep", "30"}, Files(folder.PathOf("sleep")));
  ASSERT_TRUE(sleeper.Started());
  // A wait that times out leaves the child alone, which lets the Stop below still reach it.
  EXPECT_EQ(sleeper.Wait(50ms), std::nullopt) << "still running";
  EXPECT_EQ(sleeper.Stop(SIGTERM), -1) << "ended by the signal";
  sleeper.Signal(SIGTERM);  // after the end: nothing, and no other process is reached
  // The child was reaped inside Stop, so this returns the stored status without asking the system
  // again.
  EXPECT_EQ(sleeper.Wait(), -1);

  // A program that outlives the stop's wait is killed. An ignored signal stays ignored across exec.
  struct sigaction ignore {}, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &before);
  // The child takes over the ignored SIGTERM when it is spawned, so the test can restore its own
  // handling right after.
  Program stubborn({"/bin/sleep", "30"}, Files(folder.PathOf("stubborn")));
  ::sigaction(SIGTERM, &before, nullptr);
  // SIGTERM has no effect, the 100 ms run out, and Stop kills the child and returns nullopt. The
  // Wait below then finds the -1 that Kill stored.
  EXPECT_EQ(stubborn.Stop(SIGTERM, 100ms), std::nullopt);
  EXPECT_EQ(stubborn.Wait(), -1);
}

TEST(Program, OneThatCannotStartIsSaidSoAndIsSafeToUse) {
  TempFolder folder;
  // The two paths fail at different points: "sleep" is refused for not being absolute before
  // anything is spawned, the other is refused by posix_spawn. Both messages contain the path.
  for (const std::string& path : {std::string("sleep"), folder.PathOf("no-such-program")}) {
    SCOPED_TRACE(path);
    Program none({path, "30"}, Files(folder.PathOf("none")));
    EXPECT_FALSE(none.Started());
    EXPECT_THAT(none.StartError(), HasSubstr(path));
    none.Signal(SIGKILL);
    EXPECT_EQ(none.Wait(10ms), std::nullopt);
  }
}

TEST(Program, EachRunKeepsItsOwnOutput) {
  TempFolder folder;
  Program first({"/bin/echo", "first"}, NextRunFiles(folder.Root()));
  // Uses the constructor that takes the binary apart from its arguments. The folder is the same
  // for both runs, so the run number alone keeps their files apart.
  Program second("/bin/echo", {"second"}, NextRunFiles(folder.Root()));
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(first.Out(), "first\n");
  EXPECT_EQ(second.Out(), "second\n");
}

TEST(Program, WaitsForTextOnStandardError) {
  TempFolder folder;
  Program ls({"/bin/ls", folder.PathOf("missing")}, Files(folder.PathOf("ls")));
  EXPECT_TRUE(ls.WaitForErr("missing"));
  // ls writes nothing more, so this call uses up its full 50 ms.
  EXPECT_FALSE(ls.WaitForErr("never written", 50ms));
}

TEST(Port, HeldBusyOrHandedOver) {
  PortHolder listening(/*listen_on_it=*/true);
  EXPECT_GT(listening.Port(), 0);
  EXPECT_TRUE(WaitForPort(listening.Port(), 1s));
  listening.Close();
  // The port number can still be asked for after Close, but connecting to it no longer works.
  EXPECT_FALSE(WaitForPort(listening.Port(), 50ms));
  EXPECT_EQ(Connect(listening.Port(), 50ms), nullptr);

  PortHolder bound;
  EXPECT_FALSE(WaitForPort(bound.Port(), 50ms)) << "bound but not listening accepts nothing";
  EXPECT_NE(FreePort(), bound.Port());
}

TEST(TempFolder, WritesReadsAndIsRemoved) {
  std::string root;
  {
    // The inner scope ends the folder's life before the last check, which looks at the path kept
    // in root.
    TempFolder folder("progtest_test");
    root = folder.Root();
    EXPECT_THAT(root, HasSubstr("progtest_test."));
    // Neither a nor a/b exists yet; Put makes the parent folders itself.
    EXPECT_EQ(folder.Put("a/b/c.txt", "text"), root + "/a/b/c.txt");
    EXPECT_TRUE(folder.Has("a/b/c.txt"));
    EXPECT_EQ(folder.Read("a/b/c.txt"), "text");
    EXPECT_EQ(folder.Read("missing"), "");
    EXPECT_FALSE(folder.Has("missing"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace progtest
