// The settings file limits.json, the amplifier section as powerwatch reads it, and the command line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "src/configuration.h"
#include "src/options.h"
#include "support.h"

namespace powerwatch {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(LimitsFileTest, IsWrittenCompactWithItsKeysInOrder) {
  testing::TempFolder folder;
  const std::string path = folder.Path("limits.json");
  ASSERT_TRUE(ServiceConfiguration{}.Write(path));
  // The whole text is compared, so a changed key order, added white space or -80 printed as -80.0
  // fails the test.
  EXPECT_EQ(folder.Read("limits.json"), R"({"autostandby":{"active":false,"signalThreshold":-80,"activationTime":10}})");

  // Every value differs from its default, so a field left out by Write or by the loader shows up.
  // -62.5 has an exact binary form, which lets the round trip be compared for equality.
  const ServiceConfiguration set{{.Active = true, .SignalThreshold = -62.5F, .ActivationTime = 600}};
  ASSERT_TRUE(set.Write(path));
  EXPECT_EQ(folder.Read("limits.json"), R"({"autostandby":{"active":true,"signalThreshold":-62.5,"activationTime":600}})");
  // A failed load falls back to the defaults, which differ from `set`, so it cannot pass
  // unnoticed.
  EXPECT_EQ(LoadConfiguration(path).value_or(ServiceConfiguration{}), set);
}

TEST(LimitsFileTest, ParsesOverTheDefaultsAndRefusesWrongTypes) {
  struct Case {
    const char* text;
    bool ok;
    AutoStandbyConfig want;
  };
  // Keys that are absent keep their defaults and unknown keys are ignored, but a value of the
  // wrong type refuses the whole text: neither the string "10" nor the fraction 1.5 is taken for
  // the integer activationTime. Cut-off and empty texts are refused as well.
  const Case cases[] = {
      {R"({"autostandby":{"active":true,"signalThreshold":-70.5,"activationTime":3}})", true, {true, -70.5F, 3}},
      {R"({"AutoStandby":{"ACTIVE":true}})", true, {true, -80, 10}},  // keys without regard to case
      {R"({"autostandby":{"signalThreshold":-90},"other":1})", true, {false, -90, 10}},
      {R"({})", true, {false, -80, 10}},
      {R"({"autostandby":{"activationTime":"10"}})", false, {}},
      {R"({"autostandby":{"activationTime":1.5}})", false, {}},
      {R"({"autostandby":{"active":true)", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    auto parsed = ParseConfiguration(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->Autostandby, c.want) << c.text;
    }
  }
}

TEST(LimitsFileTest, AtStartAMissingFileGetsTheDefaults) {
  testing::TempFolder folder;
  testing::LogLines log;
  const auto configuration = StartConfiguration(folder.Path("limits.json"), log.logger());
  EXPECT_EQ(configuration, ServiceConfiguration{});
  EXPECT_EQ(folder.Read("limits.json"), R"({"autostandby":{"active":false,"signalThreshold":-80,"activationTime":10}})");
  EXPECT_EQ(log.Count("[ERROR] error reading configuration file " + folder.Path("limits.json") +
                      ": open " + folder.Path("limits.json") + ": no such file or directory"), 1) << log.All();
  EXPECT_EQ(log.Count("[INFO] using default configuration : {Autostandby:{Active:false SignalThreshold:-80 ActivationTime:10}}"), 1)
      << log.All();
  // There was no file to set aside, so no .corrupt copy may appear; it would suggest that settings
  // had been lost.
  EXPECT_FALSE(folder.Exists("limits.json.corrupt"));
}

TEST(LimitsFileTest, AtStartABrokenFileIsKeptAsideBeforeTheDefaultsReplaceIt) {
  testing::TempFolder folder;
  testing::LogLines log;
  // This is valid JSON with a string where a boolean belongs, so the case covers a type error and
  // not a syntax error.
  const std::string path = folder.Put("limits.json", R"({"autostandby":{"active":"yes"}})");
  EXPECT_EQ(StartConfiguration(path, log.logger()), ServiceConfiguration{});
  // The copy must hold the original bytes, because limits.json itself is overwritten with the
  // defaults and the user's settings would otherwise be gone.
  EXPECT_EQ(folder.Read("limits.json.corrupt"), R"({"autostandby":{"active":"yes"}})");
  EXPECT_EQ(folder.Read("limits.json"), R"({"autostandby":{"active":false,"signalThreshold":-80,"activationTime":10}})");
  EXPECT_EQ(log.Count("json: cannot unmarshal string into field active of type bool"), 1) << log.All();
}

TEST(LimitsFileTest, AtStartAGoodFileIsTakenAsItIs) {
  testing::TempFolder folder;
  testing::LogLines log;
  const std::string text = R"({"autostandby":{"active":true,"signalThreshold":-50,"activationTime":2}})";
  const std::string path = folder.Put("limits.json", text);
  EXPECT_EQ(StartConfiguration(path, log.logger()).Autostandby, (AutoStandbyConfig{true, -50, 2}));
  EXPECT_EQ(folder.Read("limits.json"), text);
  // A good start logs nothing at all, so even an added info line would fail here.
  EXPECT_TRUE(log.Lines().empty()) << log.All();
}

TEST(AmplifierSectionTest, AnUnreadableSectionMeansNoModule) {
  testing::TempFolder folder;
  const auto good = GetAmplifierConfiguration(folder.Put("amplifier.json", R"({"module1":"DA4","in-channels":4})"));
  ASSERT_TRUE(good.status);
  EXPECT_EQ(good.amplifier.InChannels, 4);
  EXPECT_FALSE(HasNoModule(good.amplifier));

  // In the first text module1 is readable and only the channel count has the wrong type. The
  // result is still "NONE": one bad field discards the section, and no half-read module is used.
  for (const char* text : {R"({"module1":"DA4","in-channels":"4"})", "not json"}) {
    const auto bad = GetAmplifierConfiguration(folder.Put("bad.json", text));
    EXPECT_FALSE(bad.status) << text;
    EXPECT_EQ(bad.amplifier.Module1, "NONE") << text;
  }
  const auto missing = GetAmplifierConfiguration(folder.Path("missing.json"));
  // Only the beginning of the error is compared, since the rest depends on the temporary folder.
  EXPECT_THAT(missing.status.error().Text(), StartsWith("open "));

  for (const char* none : {"NONE", "none", "NoNe"}) {
    confsections::AmplifierStruct amplifier;
    amplifier.Module1 = none;
    EXPECT_TRUE(HasNoModule(amplifier)) << none;
  }
  EXPECT_FALSE(HasNoModule(confsections::AmplifierStruct{})) << "an empty module1 is a module";
}

TEST(OptionsTest, NamesDefaultsAndValues) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string http;
    bool memcheck;
    int mempoll;
    int memlimit;
  };
  const Case cases[] = {
      {{}, true, "9877", false, 10, 30},
      {{"-http", "9000", "-memcheck", "-mempoll=2", "--memlimit", "15"}, true, "9000", true, 2, 15},
      {{"-http=127.0.0.1:9001"}, true, "127.0.0.1:9001", false, 10, 30},
      {{"-memcheck=false"}, true, "9877", false, 10, 30},
      {{"-mempoll", "0"}, false, "", false, 0, 0},  // a ticker needs a period
      {{"-mempoll", "x"}, false, "", false, 0, 0},
      {{"-http"}, false, "", false, 0, 0},
      {{"-nosuchoption"}, false, "", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The joined arguments name the failing row in the messages below.
    for (const auto& arg : c.args) shown += arg + " ";
    auto parsed = Parse("powerwatch", c.args);
    ASSERT_EQ(parsed.has_value(), c.ok) << shown;
    // Refused rows have no options to look at, so their remaining columns are never compared.
    if (!c.ok) continue;
    // An empty `print` marks a normal start; -v and -help are the options that fill it.
    EXPECT_EQ(parsed->print, "") << shown;
    EXPECT_EQ(parsed->options.http, c.http) << shown;
    EXPECT_EQ(parsed->options.memcheck, c.memcheck) << shown;
    EXPECT_EQ(parsed->options.mempoll, c.mempoll) << shown;
    EXPECT_EQ(parsed->options.memlimit, c.memlimit) << shown;
  }
}

// WatchdogSettings takes its meminfo, top, reboot and memdump defaults from BoardPaths too, so a
// path changed there affects more than the command line.
TEST(OptionsTest, TheBoardPathsAreTheDefaults) {
  auto parsed = Parse("powerwatch", {});
  ASSERT_TRUE(parsed);
  const Options& o = parsed->options;
  EXPECT_EQ(o.conf, "/etc/vantrel/configurations/limits.json");
  EXPECT_EQ(o.paths.amplifier, "/etc/vantrel/configurations/amplifier.json");
  EXPECT_EQ(o.paths.meminfo, "/proc/meminfo");
  EXPECT_EQ(o.paths.top, "/usr/bin/top");
  EXPECT_EQ(o.paths.reboot, "/usr/bin/umount-and-reboot.sh");
  EXPECT_EQ(o.paths.memdump, "/data/log/mem.dump");
}

TEST(OptionsTest, VersionAndHelpArePrinted) {
  auto version = Parse("powerwatch", {"-v"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->print, "1.1.0\n");
  // The version alone is expected, without the usage text, although -help was given as well.
  EXPECT_EQ(Parse("powerwatch", {"-v", "-help"})->print, "1.1.0\n") << "-v wins";

  auto help = Parse("powerwatch", {"-help"});
  ASSERT_TRUE(help);
  EXPECT_THAT(help->print, StartsWith("Version 1.1.0\nUsage of powerwatch:\n"));
  // Each piece is searched for separately, so the order of the options is free while their layout
  // is not: the text of -v follows a tab on the same line, and longer names have theirs on the
  // next line after four spaces and a tab.
  for (const char* line : {"  -http string\n    \tgrpc server's http port (default \"9877\")\n",
                           "  -conf string\n    \tconfiguration file path (default \"/etc/vantrel/configurations/limits.json\")\n",
                           "  -v\tprints current version\n", "  -verbose\n    \tshow additional logs to console\n",
                           "  -help\n    \tprint help and exit\n",
                           "  -memcheck\n    \tif true, memory is checked for excessive use\n",
                           "  -mempoll int\n    \t/proc/meminfo polling interval (default 10)\n",
                           "  -memlimit int\n    \tmemory limit expressed in percent (default 30)\n"}) {
    EXPECT_THAT(help->print, HasSubstr(line));
  }
  // Unlike -help, which succeeds and returns text to print, -h comes back as an error, so a caller
  // has to handle the two differently.
  EXPECT_EQ(Parse("powerwatch", {"-h"}).error().Text(), "flag: help requested") << "-h stays the parser's";
}

}  // namespace
}  // namespace powerwatch
