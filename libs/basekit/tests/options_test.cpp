/*
 * Exercises OptionSet from definition through parsing to usage text and process exit. Options are
 * bound to variables by address, and the tests read those variables after Parse, or read the error
 * text when it fails. Calls that may end the process run in death tests, where the exit status and
 * standard error show which path was taken. The tables build a fresh set for each row, so no value
 * carries over to the next one.
 */
#include "basekit/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "basekit/files.h"

namespace {

struct Values {
  std::string http;
  std::string server;
  int timeout = 0;
  double attenuation = 0;
  bool verbose = false;
  bool version = false;
};

// The returned set points into v, so v must outlive it. Callers need not parse to see the
// defaults: defining the options already stores them.
basekit::OptionSet Define(Values& v) {
  basekit::OptionSet set("./tool");
  set.String("http", &v.http, "5000", "grpc server's http port");
  // The space is part of the name. It works only if -server addr arrives as a single argument;
  // split in two, it is reported as the unknown option -server.
  set.String("server addr", &v.server, "localhost:5000", "notificator server address");
  set.Int("timeout", &v.timeout, 120, "microcontroller restart timeout expressed in seconds");
  set.Float("attenuation", &v.attenuation, -3.6, "the attenuation value");
  set.Bool("verbose", &v.verbose, false, "show additional logs to console");
  set.Bool("v", &v.version, false, "prints current version");
  return set;
}

TEST(BasekitOptions, ParsesTheForms) {
  // The member defaults repeat those in Define, so a row names only what its arguments change and
  // still checks that the other options were left alone.
  struct Case {
    std::vector<std::string> args;
    std::string_view error;  // empty: parsing succeeds
    std::string_view http = "5000";
    std::string_view server = "localhost:5000";
    int timeout = 120;
    bool verbose = false;
    std::vector<std::string> positional = {};
  };
  // Text after the first = is the value, so -http=a=b gives a=b and -http= gives an empty string.
  // A bool never takes the next argument: in -verbose false the word false becomes positional and
  // ends option parsing. A lone - also ends it and is kept, while -- is dropped. Integers follow
  // their prefix, so 0x10 is 16 and 010 is 8.
  const Case cases[] = {
      {{}, ""},
      {{"-http", "9000"}, "", "9000"},
      {{"-http=9000"}, "", "9000"},
      {{"--http", "9000"}, "", "9000"},
      {{"--http=9000"}, "", "9000"},
      {{"-http="}, "", ""},
      {{"-http=a=b"}, "", "a=b"},
      {{"-http", "-verbose"}, "", "-verbose"},  // a value is taken as it comes
      {{"-server addr", "10.0.0.2:5000"}, "", "5000", "10.0.0.2:5000"},
      {{"-server addr=10.0.0.2:5000"}, "", "5000", "10.0.0.2:5000"},
      {{"-verbose"}, "", "5000", "localhost:5000", 120, true},
      {{"-verbose=true"}, "", "5000", "localhost:5000", 120, true},
      {{"-verbose=false"}, "", "5000", "localhost:5000", 120, false},
      {{"-verbose", "false"}, "", "5000", "localhost:5000", 120, true, {"false"}},
      {{"-timeout", "0x10"}, "", "5000", "localhost:5000", 16},
      {{"-timeout=-5"}, "", "5000", "localhost:5000", -5},
      {{"-timeout", "010"}, "", "5000", "localhost:5000", 8},
      {{"-verbose", "a", "-http", "1"}, "", "5000", "localhost:5000", 120, true, {"a", "-http", "1"}},
      {{"--", "-http"}, "", "5000", "localhost:5000", 120, false, {"-http"}},
      {{"-", "x"}, "", "5000", "localhost:5000", 120, false, {"-", "x"}},
      {{"-http"}, "flag needs an argument: -http"},
      {{"-nosuchoption"}, "flag provided but not defined: -nosuchoption"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-server", "addr"}, "flag provided but not defined: -server"},
      {{"-timeout", "abc"}, "invalid value \"abc\" for flag -timeout: parse error"},
      {{"-timeout=99999999999"}, "invalid value \"99999999999\" for flag -timeout: value out of range"},
      {{"-verbose=maybe"}, "invalid boolean value \"maybe\" for -verbose: parse error"},
      {{"---http"}, "bad flag syntax: ---http"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-h"}, basekit::kHelpRequested},
      {{"-help"}, basekit::kHelpRequested},
      {{"--help"}, basekit::kHelpRequested},
  };
  for (const auto& c : cases) {
    std::string name;
    // Brackets keep argument borders visible in failure messages, which tells [-server addr] from
    // [-server][addr].
    for (const auto& a : c.args) name += "[" + a + "]";
    Values v;
    auto set = Define(v);
    const auto parsed = set.Parse(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.has_value()) << name;
      EXPECT_EQ(parsed.error().Text(), c.error) << name;
      // The variables are not compared after an error, so the table makes no promise about what a
      // failed parse leaves in them.
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error().Text();
    EXPECT_EQ(v.http, c.http) << name;
    EXPECT_EQ(v.server, c.server) << name;
    EXPECT_EQ(v.timeout, c.timeout) << name;
    EXPECT_EQ(v.verbose, c.verbose) << name;
    EXPECT_EQ(set.Positional(), c.positional) << name;
  }
}

TEST(BasekitOptions, FloatsAndVersion) {
  Values v;
  auto set = Define(v);
  // Read before Parse, to show that the definition itself stores the default.
  EXPECT_DOUBLE_EQ(v.attenuation, -3.6);
  ASSERT_TRUE(set.Parse({"-attenuation", "1.5e1", "-v"}).has_value());
  EXPECT_DOUBLE_EQ(v.attenuation, 15);
  EXPECT_TRUE(v.version);
  // Parses a second time with the same set, which must still work after a successful run.
  EXPECT_EQ(set.Parse({"-attenuation=x"}).error().Text(), "invalid value \"x\" for flag -attenuation: parse error");
}

TEST(BasekitOptions, SixtyFourBitAndUnsignedIntegers) {
  struct Case {
    std::vector<std::string> args;
    std::string_view error;  // empty: parsing succeeds
    std::int64_t timeout = 10000;
    std::uint64_t size = 128;
  };
  // The rows sit on both sides of each limit: 9223372036854775807 is accepted and one more is out
  // of range. Unsigned options refuse any sign, even +1, and call it a parse error and not a range
  // error.
  const Case cases[] = {
      {{}, ""},
      {{"-timeout", "99999999999"}, "", 99999999999},
      {{"-timeout=-9223372036854775808"}, "", INT64_MIN},
      {{"-timeout=9223372036854775807"}, "", INT64_MAX},
      {{"-timeout=9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -timeout: value out of range"},
      {{"-timeout=-9223372036854775809"}, "invalid value \"-9223372036854775809\" for flag -timeout: value out of range"},
      {{"-size", "320"}, "", 10000, 320},
      {{"-size", "0x40"}, "", 10000, 64},
      {{"-size=18446744073709551615"}, "", 10000, UINT64_MAX},
      {{"-size=18446744073709551616"}, "invalid value \"18446744073709551616\" for flag -size: value out of range"},
      {{"-size=-1"}, "invalid value \"-1\" for flag -size: parse error"},
      {{"-size=+1"}, "invalid value \"+1\" for flag -size: parse error"},
      {{"-size=x"}, "invalid value \"x\" for flag -size: parse error"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += "[" + a + "]";
    // Starts at 0, so the expected 10000 can only have come from the option's default.
    std::int64_t timeout = 0;
    std::uint64_t size = 0;
    basekit::OptionSet set("./tool");
    set.Int64("timeout", &timeout, 10000, "timeout in milliseconds");
    set.Uint64("size", &size, 128, "data block size");
    const auto parsed = set.Parse(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.has_value()) << name;
      EXPECT_EQ(parsed.error().Text(), c.error) << name;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error().Text();
    EXPECT_EQ(timeout, c.timeout) << name;
    EXPECT_EQ(size, c.size) << name;
  }
  std::int64_t timeout = 0;
  std::uint64_t size = 0;
  basekit::OptionSet set("./tool");
  set.Int64("timeout", &timeout, 10000, "timeout in milliseconds");
  set.Uint64("size", &size, 128, "data block size");
  // Options are sorted by name, so size comes before timeout although it was defined later. Both
  // widths use the short type words int and uint.
  EXPECT_EQ(set.Usage(),
            "Usage of ./tool:\n"
            "  -size uint\n"
            "    \tdata block size (default 128)\n"
            "  -timeout int\n"
            "    \ttimeout in milliseconds (default 10000)\n");
}

TEST(BasekitOptions, UsageListsOptionsByName) {
  Values v;
  auto set = Define(v);
  // Shares its variable with -http. The usage text must still show "5000" for -http and no default
  // for -conf, so defaults are remembered per option and not read back through the pointer.
  set.String("conf", &v.http, "", "configuration files location\nsecond line");
  // Only string defaults are quoted, and an empty string or false is left out. An option with a
  // one-letter name and no type word keeps its description on the same line. Each further line of
  // a description gets the same indent.
  EXPECT_EQ(set.Usage(),
            "Usage of ./tool:\n"
            "  -attenuation float\n"
            "    \tthe attenuation value (default -3.6)\n"
            "  -conf string\n"
            "    \tconfiguration files location\n"
            "    \tsecond line\n"
            "  -http string\n"
            "    \tgrpc server's http port (default \"5000\")\n"
            "  -server addr string\n"
            "    \tnotificator server address (default \"localhost:5000\")\n"
            "  -timeout int\n"
            "    \tmicrocontroller restart timeout expressed in seconds (default 120)\n"
            "  -v\tprints current version\n"
            "  -verbose\n"
            "    \tshow additional logs to console\n");
}

TEST(BasekitOptions, ProgramsMayDefineTheirOwnHelpAndNoNameTwice) {
  bool help = false;
  basekit::OptionSet set("nvdump");
  // Once a program defines h itself, -h sets that variable and no longer yields kHelpRequested.
  set.Bool("h", &help, false, "help");
  ASSERT_TRUE(set.Parse({"-h"}).has_value());
  EXPECT_TRUE(help);
  // A repeated name is a programming mistake and not bad user input, so it throws instead of
  // returning an error.
  EXPECT_THROW(set.Bool("h", &help, false, "again"), std::logic_error);
}

TEST(BasekitOptions, ParseOrExitEndsWithStatusTwo) {
  const auto run = [](std::vector<const char*> args) {
    Values v;
    auto set = Define(v);
    // ParseOrExit expects the layout of main's arguments, with the program name first and counted
    // in the total.
    args.insert(args.begin(), "./tool");
    set.ParseOrExit(static_cast<int>(args.size()), const_cast<char**>(args.data()));
    // Reached only when ParseOrExit returns, so status 0 here means that parsing succeeded.
    std::exit(0);
  };
  // The anchor shows that a help request prints the usage text alone, while an error puts its own
  // line before it.
  EXPECT_EXIT(run({"-h"}), testing::ExitedWithCode(2), "^Usage of ./tool:\n  -attenuation float");
  EXPECT_EXIT(run({"-x"}), testing::ExitedWithCode(2), "^flag provided but not defined: -x\nUsage of ./tool:");
  EXPECT_EXIT(run({"-http", "1"}), testing::ExitedWithCode(0), "");
}

TEST(BasekitOptions, VersionIsPrintedAfterTheOtherOptionsAreRead) {
  // The dying child's standard output goes to a file that the test reads afterwards, named alike in
  // the child however the death test starts it.
  const std::string out = VANTREL_BINARY_DIR "/basekit_options_test_version.out";
  const auto run = [&out](std::vector<const char*> args) {
    // Opening with "w" empties the file on each run. Status 4 keeps a failed redirect apart from
    // the statuses the test expects.
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::exit(4);
    std::string http;
    basekit::OptionSet set("./tool");
    set.String("http", &http, "5000", "grpc server's http port");
    set.Version("1.2.3");
    args.insert(args.begin(), "./tool");
    set.ParseOrExit(static_cast<int>(args.size()), const_cast<char**>(args.data()));
    std::fputs("went on\n", stderr);
    // Status 3 marks a normal return, since printing the version already ends with 0.
    std::exit(3);
  };
  // Standard error must stay empty, because the version belongs on standard output.
  EXPECT_EXIT(run({"-http", "1", "-v"}), testing::ExitedWithCode(0), "^$");
  // Has to be read before the next run, which truncates the file.
  EXPECT_EQ(basekit::ReadFile(out).value_or("<none>"), "1.2.3\n");
  EXPECT_EXIT(run({"-http", "1"}), testing::ExitedWithCode(3), "went on");
  EXPECT_EXIT(run({"-v=false"}), testing::ExitedWithCode(3), "went on");
  // The unknown option comes after -v and still wins, so the whole command line is parsed before
  // the version is printed.
  EXPECT_EXIT(run({"-v", "-nosuch"}), testing::ExitedWithCode(2), "^flag provided but not defined: -nosuch\n");
  std::filesystem::remove(out);

  std::string http;
  basekit::OptionSet set("./tool");
  set.String("http", &http, "5000", "grpc server's http port");
  set.Version("1.2.3");
  // Version adds -v to the set, so it is listed and sorted like the options defined by hand.
  EXPECT_EQ(set.Usage(),
            "Usage of ./tool:\n"
            "  -http string\n"
            "    \tgrpc server's http port (default \"5000\")\n"
            "  -v\tprints current version\n");
}

}  // namespace
