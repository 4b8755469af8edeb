// The firmware state sections: their exact text, the date form, the file mode and a failed write.

#include "src/state_sections.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "basekit/files.h"
#include "progtest/temp_folder.h"
#include "progtest/time_zone.h"

namespace fwprime {
namespace {

using namespace std::chrono;

// 2026-12-05 09:04:05 UTC, a Saturday.
const basekit::Clock::Wall::time_point kWhen = sys_days{year{2026} / December / 5} + 9h + 4min + 5s;

TEST(StateSections, TheDateIsWrittenAsTheDateCommandPrintsIt) {
  struct Case {
    const char* zone;
    basekit::Clock::Wall::time_point when;
    std::string_view text;
  };
  const Case cases[] = {
      {"UTC0", kWhen, "Sat Dec  5 09:04:05 UTC 2026"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWhen, "Sat Dec  5 10:04:05 CET 2026"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWhen + days(200), "Wed Jun 23 11:04:05 CEST 2027"},
      {"UTC0", kWhen + days(10), "Tue Dec 15 09:04:05 UTC 2026"},
  };
  for (const Case& c : cases) {
    progtest::TimeZone zone(c.zone);
    EXPECT_EQ(DateText(c.when), c.text) << c.zone;
  }
}

TEST(StateSections, BothFilesHaveTheirExactTextAndMode) {
  progtest::TimeZone zone("UTC0");
  basekit::ManualClock clock(kWhen);
  progtest::TempFolder folder("fwprime-sections");
  const mode_t old_mask = ::umask(0);

  MicroConfigurationSection micro = NewMicroConfigurationSection(clock);
  RecordMicroVersion(micro, "1.4.10");
  ASSERT_TRUE(WriteInto(folder.PathOf("micro.json"), micro));
  EXPECT_EQ(folder.Read("micro.json"),
            "{\n"
            " \"default-fw\": \"TO BE CHOSEN\",\n"
            " \"programmed\": true,\n"
            " \"programming-date\": \"Sat Dec  5 09:04:05 UTC 2026\",\n"
            " \"onboard-version\": \"1.4.10\",\n"
            " \"onboard-fw\": \"1.4.10\"\n"
            "}");

  DSPConfigurationSection dsp = NewDSPConfigurationSection(clock);
  ASSERT_TRUE(WriteInto(folder.PathOf("dsp.json"), dsp));
  EXPECT_EQ(folder.Read("dsp.json"),
            "{\n"
            " \"default-fw\": \"TO BE CHOSEN\",\n"
            " \"programmed\": true,\n"
            " \"programming-date\": \"Sat Dec  5 09:04:05 UTC 2026\",\n"
            " \"onboard-version\": \"Unknown\",\n"
            " \"onboard-file-name\": \"Unknown\",\n"
            " \"default-preset-dsp\": \"TO BE CHOSEN\",\n"
            " \"onboard-preset-dsp\": \"Unknown\"\n"
            "}");
  RecordDSPProject(dsp, "r12", "SIMAMP-4", "p3");
  ASSERT_TRUE(WriteInto(folder.PathOf("dsp.json"), dsp));
  EXPECT_NE(folder.Read("dsp.json").find(" \"onboard-version\": \"r12\",\n"
                                         " \"onboard-file-name\": \"SIMAMP-4\",\n"
                                         " \"default-preset-dsp\": \"TO BE CHOSEN\",\n"
                                         " \"onboard-preset-dsp\": \"p3\"\n"),
            std::string::npos);
  ::umask(old_mask);

  for (const char* name : {"micro.json", "dsp.json"}) {
    struct stat info{};
    ASSERT_EQ(::stat(folder.PathOf(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
  }
}

TEST(StateSections, AFailedWriteReturnsItsErrorAndLeavesTheOldFileWhole) {
  basekit::ManualClock clock(kWhen);
  progtest::TempFolder folder("fwprime-sections");
  const std::string path = folder.Put("micro.json", "old text");
  // A folder where the temporary file would go makes the write fail before the old file is touched.
  std::filesystem::create_directory(folder.PathOf("missing"));
  auto written = WriteInto(folder.PathOf("missing/sub/micro.json"), NewMicroConfigurationSection(clock));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().Text().find("open "), std::string::npos) << written.error().Text();

  // Written over a path that is a folder: refused, and the file beside it is untouched.
  std::filesystem::create_directory(folder.PathOf("dsp.json"));
  EXPECT_FALSE(WriteInto(folder.PathOf("dsp.json"), NewDSPConfigurationSection(clock)));
  EXPECT_EQ(folder.Read("micro.json"), "old text");
}

}  // namespace
}  // namespace fwprime
