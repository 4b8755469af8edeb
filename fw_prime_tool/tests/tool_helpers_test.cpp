// The scheme copy, the duration texts, the configuration folder listing and the command line.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "progtest/temp_folder.h"
#include "src/elapsed.h"
#include "src/force_copy.h"
#include "src/options.h"
#include "src/run.h"

namespace fwprime {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ForceCopy, TheDestinationIsReplacedWhateverStoodThere) {
  progtest::TempFolder folder("fw_prime_copy");
  const std::string source = folder.Put("release/x-1.0.0.json", "{\"new\":1}");
  const std::string target = folder.Put("other/scheme.json", "old target");
  fs::create_directories(folder.PathOf("dsp"));
  fs::create_symlink(target, folder.PathOf("dsp/link.json"));
  folder.Put("dsp/plain.json", "old copy");
  const mode_t old_mask = ::umask(022);
  for (const std::string name : {"dsp/link.json", "dsp/plain.json", "dsp/new.json"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ForceCopyFile(source, folder.PathOf(name)));
    EXPECT_FALSE(fs::is_symlink(folder.PathOf(name)));
    EXPECT_EQ(folder.Read(name), "{\"new\":1}");
    struct stat info {};
    ASSERT_EQ(::stat(folder.PathOf(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // 0666 before the umask
  }
  ::umask(old_mask);
  EXPECT_EQ(folder.Read("other/scheme.json"), "old target");
  EXPECT_EQ(fs::directory_iterator(folder.PathOf("dsp")) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(folder.PathOf("dsp"))) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

TEST(ForceCopy, AFailureLeavesTheOldCopy) {
  progtest::TempFolder folder("fw_prime_copy");
  folder.Put("dsp/in-use.json", "old copy");
  auto missing = ForceCopyFile(folder.PathOf("none.json"), folder.PathOf("dsp/in-use.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + folder.PathOf("none.json") + ": no such file or directory");
  EXPECT_EQ(folder.Read("dsp/in-use.json"), "old copy");
  const std::string source = folder.Put("x.json", "new");
  auto no_folder = ForceCopyFile(source, folder.PathOf("nowhere/in-use.json"));
  ASSERT_FALSE(no_folder);
  EXPECT_THAT(no_folder.error().Text(), HasSubstr("no such file or directory"));
}

TEST(Durations, HoursMinutesAndSeconds) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  struct Case {
    nanoseconds duration;
    std::string_view text;
  };
  const Case cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1500), "1.5µs"},
      {milliseconds(250), "250ms"},
      {milliseconds(4520), "4.52s"},
      {nanoseconds(4523456789), "4.523456789s"},
      {milliseconds(62500), "1m2.5s"},
      {milliseconds(60000), "1m0s"},
      {milliseconds(7201000), "2h0m1s"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.duration), c.text) << c.duration.count();
}

TEST(MachineConfFiles, EveryEntryInNameOrder) {
  progtest::TempFolder folder("fw_prime_list");
  folder.Put("simamp-8.json", "{}");
  folder.Put("abc.json", "{}");
  folder.Put("sub/x.json", "{}");
  EXPECT_EQ(listMachineConfFiles(folder.Root()), (std::vector<std::string>{"abc.json", "simamp-8.json", "sub"}));
  EXPECT_TRUE(listMachineConfFiles(folder.PathOf("missing")).empty());
}

TEST(CommandLine, DefaultsAndTheUsageListing) {
  const char* argv[] = {"fw_prime_tool"};
  const CommandLine line = ParseOptions(1, const_cast<char**>(argv));
  const Options& o = line.options;
  EXPECT_EQ(o.port, "/dev/ttyAMA0");
  EXPECT_EQ(o.modPath, "/etc/vantrel/firmware/init-configurations");
  EXPECT_EQ(o.s, "/etc/vantrel/firmware/dsp/in-use.json");
  EXPECT_EQ(o.timeout, 120);
  EXPECT_DOUBLE_EQ(o.attenuation, -3.6);
  EXPECT_FALSE(o.version || o.onlyMicro || o.verbose || o.writeConfig || o.skiprback || o.doublecheck);
  for (const std::string_view text :
       {"  -v\tprints current version\n", "communication port , on windows is COM* , on linux /dev/tty* ",
        "(default \"/dev/ttyAMA0\")", "-attenuation float", "(default -3.6)", "-timeout int",
        "microcontroller restart timeout expressed in seconds (default 120)",
        "if set , create a symlink to the dsp schema for the dspService",
        "the attenuation value to set in GAINCORRECTION section's volumes",
        "perform a double check after programming the microcontroller"}) {
    EXPECT_THAT(line.usage, HasSubstr(std::string(text)));
  }
}

}  // namespace
}  // namespace fwprime
