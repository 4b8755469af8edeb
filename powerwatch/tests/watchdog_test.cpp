// The memory figures and the memory watchdog, on fake meminfo files and the stand-ins of the board's
// listing and reboot programs, in simulated minutes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "basekit/clock.h"
#include "src/meminfo.h"
#include "src/watchdog.h"
#include "support.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Both figures are in kB. MemFree stays at 1000 whatever the arguments, so a percentage taken from
// the wrong line would not fit the expected ones.
std::string Meminfo(std::uint64_t total, std::uint64_t available) {
  return basekit::Format("MemTotal:       %d kB\nMemFree:          1000 kB\nMemAvailable:   %d kB\n", total, available);
}

// A line without a colon is passed over, blanks or a tab may precede the number, and the unit may
// be missing or follow without a space: "Odd:12kB" reads as 12.
TEST(MeminfoTest, ReadsTheNumberAfterEachName) {
  const MeminfoRead read = ParseMeminfo(
      "MemTotal:        3884096 kB\n"
      "no colon on this line\n"
      "MemAvailable:\t 2876540 kB\n"
      "HugePages_Total:       0\n"
      "Odd:12kB\n");
  ASSERT_TRUE(read.status);
  EXPECT_EQ(read.figures, (MemoryFigures{{"MemTotal", 3884096}, {"MemAvailable", 2876540}, {"HugePages_Total", 0}, {"Odd", 12}}));
  EXPECT_EQ(Figure(read.figures, "SwapTotal"), 0u) << "a name the file lacks reads as 0";
}

// Unlike a line without a colon, a name whose value is no number is an error. Reading stops there,
// so the MemAvailable line after it is not reached and only MemTotal is kept.
TEST(MeminfoTest, ALineWithoutANumberEndsTheReading) {
  const MeminfoRead read = ParseMeminfo("MemTotal: 3000 kB\nMemFree: lots\nMemAvailable: 900 kB\n");
  EXPECT_EQ(read.status.error().Text(), R"(strconv.ParseUint: parsing "lots": invalid syntax)");
  EXPECT_EQ(read.figures, (MemoryFigures{{"MemTotal", 3000}})) << "what was read before stays";

  testing::TempFolder folder;
  const MeminfoRead missing = ReadMeminfo(folder.Path("meminfo"));
  EXPECT_EQ(missing.status.error().Text(), "open " + folder.Path("meminfo") + ": no such file or directory");
  EXPECT_TRUE(missing.figures.empty());
}

// Needs Linux's own /proc/meminfo, and checks that the parser copes with every line the running
// kernel writes there.
TEST(MeminfoTest, TheRealFileReads) {
  const MeminfoRead read = ReadMeminfo("/proc/meminfo");
  ASSERT_TRUE(read.status) << read.status.error().Text();
  EXPECT_GT(Figure(read.figures, "MemTotal"), Figure(read.figures, "MemAvailable"));
}

class WatchdogTest : public ::testing::Test {
 protected:
  WatchdogTest() {
    EXPECT_TRUE(testing::kRebootGuard);
    // Set in this process's environment because the programs the watchdog starts inherit it; the
    // path must be the one that Ran reads.
    EXPECT_EQ(::setenv("POWERWATCH_STANDIN_LOG", folder_.Path("ran.log").c_str(), 1), 0);
    // Both programs are replaced here. The default for reboot is the board's own program, which
    // the guard would refuse.
    settings_ = {.poll = 10min,
                 .meminfo = folder_.Path("meminfo"),
                 .top = testing::Standin("top"),
                 .reboot = testing::Standin("umount-and-reboot.sh"),
                 .memdump = folder_.Path("mem.dump")};
  }

  // The programs that ran, one line each, as the stand-ins record them.
  std::string Ran() const { return folder_.Exists("ran.log") ? folder_.Read("ran.log") : ""; }

  testing::TempFolder folder_;
  testing::LogLines log_;
  basekit::ManualClock clock_;
  WatchdogSettings settings_;
  // Atomic because the watchdog reads it through a callback, which may run in the task that Start
  // launches.
  std::atomic<bool> module_on_{false};
};

TEST_F(WatchdogTest, DumpsAndRebootsOnlyWhenMemoryIsLowAndTheModuleInStandby) {
  struct Case {
    std::uint64_t available;  // of a total of 3000
    int limit;
    bool module_on;
    bool reboot;
  };
  // The percentage is cut to a whole number and must be strictly below the limit: 899 * 100 / 3000
  // gives 29, which is below 30, while 900 gives exactly 30 and passes. With a limit of 0 even 0
  // percent is not below it.
  const Case cases[] = {
      {899, 30, false, true},   // 29.97 percent counts as 29
      {900, 30, false, false},  // exactly the limit is enough
      {870, 30, false, true},   // 29 percent
      {870, 30, true, false},   // the module plays: only the debug line
      {0, 30, false, true},
      {2999, 100, false, true},  // 99 percent is below a limit of all of it
      {0, 0, false, false},      // no limit
  };
  for (const Case& c : cases) {
    // The log is shared by all cases, but the record of programs and the dump must be removed
    // before each, or a case without a reboot would find those of the case before.
    SCOPED_TRACE(::testing::Message() << c.available << " of 3000 with the limit " << c.limit
                                      << (c.module_on ? ", module on" : ", module in standby"));
    ::unlink(folder_.Path("ran.log").c_str());
    ::unlink(folder_.Path("mem.dump").c_str());
    // MemoryStatus reads the file when it is built, so the file has to exist by then. The low
    // figure is written afterwards, which shows that Check reads the file again.
    folder_.Put("meminfo", Meminfo(3000, 3000));
    MemoryStatus memory(settings_.meminfo, c.limit, log_.logger());
    EXPECT_EQ(memory.Total(), 3000u);
    module_on_ = c.module_on;
    MemoryWatchdog watchdog(settings_, memory, [this] { return module_on_.load(); }, log_.logger(), clock_);

    folder_.Put("meminfo", Meminfo(3000, c.available));
    watchdog.Check();
    EXPECT_EQ(memory.Avail(), c.available);
    const std::uint64_t percent = c.available * 100 / 3000;
    // At least one, not exactly one: the two cases with 870 write the same line into the shared
    // log. It is expected with the module on too.
    EXPECT_GE(log_.Count(basekit::Format("[DEBUG] total memory : 3000 | available memory : %d | available percent : %d%%",
                                         c.available, percent)), 1);
    if (c.reboot) {
      // The listing comes before the reboot, which would otherwise end the board before the dump
      // is made. The space after the reboot program's name is its empty argument list.
      EXPECT_EQ(Ran(), "top -b -n 1\numount-and-reboot.sh \n");
      EXPECT_EQ(folder_.Read("mem.dump"), "top - stand-in listing\n  PID USER      %MEM COMMAND\n    1 root       0.1 init\n");
    } else {
      EXPECT_EQ(Ran(), "");
      EXPECT_FALSE(folder_.Exists("mem.dump"));
    }
  }
  // Two cases give this text, 899 and 870 with the module in standby, since both come to 29
  // percent.
  EXPECT_GE(log_.Count("[ERROR] available memory is too low : minimum is 30%, current is 29%"), 2) << log_.All();
  EXPECT_GE(log_.Count("[INFO] dump memory : " + folder_.Path("mem.dump")), 1) << log_.All();
}

TEST_F(WatchdogTest, ChecksOncePerPeriodAfterTheFirstPeriod) {
  folder_.Put("meminfo", Meminfo(3000, 100));
  MemoryStatus memory(settings_.meminfo, 30, log_.logger());
  MemoryWatchdog watchdog(settings_, memory, [this] { return module_on_.load(); }, log_.logger(), clock_);
  watchdog.Start();
  // The task must be asleep on the manual clock before time is moved; otherwise its first period
  // could start after the advance and end later than the test expects.
  clock_.WaitForSleepers(1);
  EXPECT_EQ(log_.Count("[INFO] started MemoryRoutine ..."), 1);

  clock_.Advance(9min + 59s);
  clock_.WaitForSleepers(1);
  EXPECT_EQ(Ran(), "") << "no check before the first period has passed";

  clock_.Advance(1s);
  clock_.WaitForSleepers(1);  // the task sleeps again once its check is done
  EXPECT_EQ(Ran(), "top -b -n 1\numount-and-reboot.sh \n") << "the reboot stand-in ran once";

  // The board did not reboot (a stand-in): the next check, still low, tries again.
  clock_.Advance(10min);
  // Waiting for the sleeper again makes sure that the second check has finished before its log
  // lines are counted.
  clock_.WaitForSleepers(1);
  EXPECT_EQ(log_.Count("[INFO] dump memory"), 2);
  watchdog.Stop();
}

// The dump is an extra: whether the listing exits with an error or cannot be started, the reboot
// is still tried.
TEST_F(WatchdogTest, AFailedListingStillReboots_AFailedRebootIsLogged) {
  folder_.Put("meminfo", Meminfo(3000, 100));
  MemoryStatus memory(settings_.meminfo, 30, log_.logger());
  WatchdogSettings settings = settings_;
  // Prints something before failing, so the missing dump below shows that partial output is
  // dropped.
  settings.top = folder_.Script("top", "echo partial; exit 1\n");
  settings.reboot = folder_.Script("reboot", "echo reboot >> \"$POWERWATCH_STANDIN_LOG\"; exit 3\n");
  MemoryWatchdog watchdog(settings, memory, [] { return false; }, log_.logger(), clock_);
  watchdog.Check();
  EXPECT_FALSE(folder_.Exists("mem.dump")) << "no dump from a failed listing";
  EXPECT_EQ(Ran(), "reboot\n");
  EXPECT_EQ(log_.Count("[ERROR] error rebooting : exit status 3"), 1) << log_.All();

  // A second watchdog is built for the changed path. The reboot script appends to the same record,
  // hence two lines at the end.
  settings.top = folder_.Path("no-such-top");
  MemoryWatchdog missing(settings, memory, [] { return false; }, log_.logger(), clock_);
  missing.Check();
  EXPECT_EQ(Ran(), "reboot\nreboot\n");
}

TEST_F(WatchdogTest, UnreadableFiguresSkipTheCheck) {
  // Building on a missing file only logs and leaves the total at 0. This message has no space
  // before its colon while the one from Check has, so the counts below tell the two apart.
  MemoryStatus memory(settings_.meminfo, 30, log_.logger());  // no file yet
  EXPECT_EQ(log_.Count("[ERROR] error reading meminfo: open " + settings_.meminfo + ": no such file or directory"), 1)
      << log_.All();
  EXPECT_EQ(memory.Total(), 0u);
  MemoryWatchdog watchdog(settings_, memory, [] { return false; }, log_.logger(), clock_);

  watchdog.Check();
  EXPECT_EQ(log_.Count("[ERROR] error reading meminfo : open "), 1) << log_.All();

  // The total is readable here, but the available figure is not. Had it counted as 0, the board
  // would be rebooted; the check is skipped instead.
  folder_.Put("meminfo", "MemTotal: 3000 kB\nMemAvailable: x kB\n");
  watchdog.Check();
  EXPECT_EQ(log_.Count("[ERROR] error reading meminfo : strconv.ParseUint"), 1) << log_.All();
  EXPECT_EQ(Ran(), "");

  // Readable later: the first total read stands in for the one that was missing at start.
  folder_.Put("meminfo", Meminfo(3000, 100));
  // 100 of 3000 is 3 percent, below the limit of 30, so this same check already reboots with the
  // total it has just learnt.
  watchdog.Check();
  EXPECT_EQ(memory.Total(), 3000u);
  EXPECT_EQ(Ran(), "top -b -n 1\numount-and-reboot.sh \n");
}

TEST_F(WatchdogTest, TheBoardsRebootProgramIsRefusedUnderTest) {
  EXPECT_THAT(RebootProgramAllowed("/usr/bin/umount-and-reboot.sh").error().Text(),
              HasSubstr("refusing to run /usr/bin/umount-and-reboot.sh while VANTREL_TEST_NO_REBOOT is set"));
  EXPECT_FALSE(RebootProgramAllowed("/usr/bin/../bin/umount-and-reboot.sh")) << "the same program by another path";
  EXPECT_TRUE(RebootProgramAllowed(testing::Standin("umount-and-reboot.sh")));
  EXPECT_EQ(WatchdogSettings{}.reboot, "/usr/bin/umount-and-reboot.sh") << "the board's program stays the default";
}

}  // namespace
}  // namespace powerwatch
