/*
 * Feeds argument lists to ParseOptions and compares both the resulting Settings and the messages
 * it logs. Arguments are read from left to right: an option name takes the next argument as its
 * value, anything else is skipped, and a later value replaces an earlier one. An unusable value
 * leaves the setting alone and is reported. Messages go through the logger whose level -ll changes
 * on the way, so the order of the arguments also decides which messages appear.
 */
#include "src/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using testing::Recorder;
using testing::TestClock;

// The printed messages, each without its "main:<line> - " prefix.
std::vector<std::string> Messages(const Recorder& recorder) {
  std::vector<std::string> messages;
  for (const std::string& text : recorder.Texts()) {
    EXPECT_TRUE(text.starts_with("main:")) << text;
    // Cuts after the first " - ", so one inside the message itself is kept.
    messages.push_back(text.substr(text.find(" - ") + 3));
  }
  return messages;
}

// Ends without a line feed, unlike the echo of an accepted value.
std::string Refused(const std::string& option, const std::string& value) {
  return "Invalid value for " + option + ": " + value + ", the setting is unchanged";
}

TEST(NdiRelayOptions, EachOptionIsANameFollowedByItsValue) {
  struct Case {
    std::vector<std::string> args;
    // What must come through at filter 2, in order; an empty list means that nothing was logged.
    std::vector<std::string> printed;
    std::function<void(const Settings&)> check;
  };
  // Numbers are read as a whole number at the start of the value: "12ms" gives 12, " +42" gives 42
  // and a gain of "3.7" gives 3. With no such number, as in "abc", "" or "+-3", the value is
  // refused. So is one out of range: 4294967296 is one more than 32 unsigned bits hold, 2147483648
  // one more than 32 signed bits hold, and -5 is refused for the timeout while -6 is a valid gain.
  // A name at the very end, without a value, is ignored silently.
  const Case cases[] = {
      {{},
       {},
       [](const Settings& s) {
         // No argument was given, so these are the defaults that Settings starts with.
         EXPECT_EQ(s.Address(), "127.0.0.1:50051");
         EXPECT_EQ(s.file_path, "last_connection_data.txt");
         EXPECT_EQ(s.defaultTimeout, 2000u);
         EXPECT_EQ(s.input_channels, 0);
         EXPECT_EQ(s.output_device_name, "default");
         EXPECT_EQ(s.input_device_name, "default");
       }},
      {{"-input_channels", "2"}, {"Input channels: 2\n"}, [](const Settings& s) { EXPECT_EQ(s.input_channels, 2); }},
      {{"-input_gain_dB", "3.7"}, {"input_gain_dB: 3\n"}, [](const Settings& s) { EXPECT_EQ(s.input_gain_dB, 3.0f); }},
      {{"-output_gain_dB", "-6"}, {"output_gain_dB: -6\n"}, [](const Settings& s) { EXPECT_EQ(s.output_gain_dB, -6.0f); }},
      {{"-t"}, {}, [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 2000u); }},
      {{"-t", "500", "-t", "800"},
       {"Finder e Loop timeout timeout: 500\n", "Finder e Loop timeout timeout: 800\n"},
       [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 800u); }},
      {{"-t", "12ms"}, {"Finder e Loop timeout timeout: 12\n"}, [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 12u); }},
      {{"-t", " +42"}, {"Finder e Loop timeout timeout: 42\n"}, [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 42u); }},
      {{"-input_device_name", "hw:1"}, {"input_device_name hw:1\n"},
       [](const Settings& s) { EXPECT_EQ(s.input_device_name, "hw:1"); }},
      {{"-output_device_name", ""}, {"output_device_name \n"},
       [](const Settings& s) { EXPECT_EQ(s.output_device_name, ""); }},
      {{"-file_path", "/data/last.txt"}, {"File path: /data/last.txt\n"},
       [](const Settings& s) { EXPECT_EQ(s.file_path, "/data/last.txt"); }},
      // A value is never read as a name: 6000 is then an argument that is no option name.
      {{"-ip", "-p", "6000"}, {"GRPC IP address: -p\n"}, [](const Settings& s) { EXPECT_EQ(s.Address(), "-p:50051"); }},
      {{"-ip", "0.0.0.0", "-p", "abc"}, {"GRPC IP address: 0.0.0.0\n", "GRPC Port: abc\n"},
       [](const Settings& s) { EXPECT_EQ(s.Address(), "0.0.0.0:abc"); }},
      {{"stray", "-T", "1", "-t", "7", "extra"}, {"Finder e Loop timeout timeout: 7\n"},
       [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 7u); }},
      // Both echoes are warnings, which the filter 3 leaves out; the values apply all the same.
      {{"-ll", "3", "-t", "100"}, {}, [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 100u); }},
      {{"-ll", "0"}, {"LogLevel: 0\n"}, [](const Settings&) {}},
      // Refused values leave the setting as it was.
      {{"-t", "abc"}, {Refused("-t", "abc")}, [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 2000u); }},
      {{"-t", "500", "-t", "-5"}, {"Finder e Loop timeout timeout: 500\n", Refused("-t", "-5")},
       [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 500u); }},
      {{"-t", "4294967296"}, {Refused("-t", "4294967296")}, [](const Settings& s) { EXPECT_EQ(s.defaultTimeout, 2000u); }},
      {{"-input_channels", "2147483648"}, {Refused("-input_channels", "2147483648")},
       [](const Settings& s) { EXPECT_EQ(s.input_channels, 0); }},
      {{"-input_gain_dB", ""}, {Refused("-input_gain_dB", "")}, [](const Settings& s) { EXPECT_EQ(s.input_gain_dB, 0.0f); }},
      {{"-output_gain_dB", "+-3"}, {Refused("-output_gain_dB", "+-3")},
       [](const Settings& s) { EXPECT_EQ(s.output_gain_dB, 0.0f); }},
      {{"-ll", "x"}, {Refused("-ll", "x")}, [](const Settings&) {}},
  };
  for (const Case& c : cases) {
    std::string line;
    // The quotes make empty arguments and leading blanks visible in a failure message.
    for (const std::string& arg : c.args) line += "'" + arg + "' ";
    SCOPED_TRACE(line);
    TestClock clock;
    // Filter 2 lets warnings and errors through, which covers both the echoes and the refusals.
    // Logger and settings are new for each case, because an -ll or a value would otherwise carry
    // over into the next.
    Recorder recorder(clock, 2);
    Settings settings;
    ParseOptions(c.args, settings, recorder.logger);
    EXPECT_EQ(Messages(recorder), c.printed);
    c.check(settings);
  }
}

TEST(NdiRelayOptions, LogLevelTakesEffectAtItsOwnEcho) {
  TestClock clock;
  Recorder recorder(clock, 2);
  Settings settings;
  // The level changes before its own echo is logged. Levels 1 and 2 both pass warnings, so all
  // four echoes appear, and the last -ll leaves the level at 2.
  ParseOptions({"-t", "1", "-ll", "1", "-t", "2", "-ll", "2"}, settings, recorder.logger);
  EXPECT_EQ(recorder.logger.logLevel, 2);
  EXPECT_EQ(Messages(recorder), (std::vector<std::string>{"Finder e Loop timeout timeout: 1\n", "LogLevel: 1\n",
                                                          "Finder e Loop timeout timeout: 2\n", "LogLevel: 2\n"}));
  // Drops the four messages of the first call, so that the empty check below concerns only the
  // second.
  recorder.Clear();
  ParseOptions({"-ll", "3"}, settings, recorder.logger);
  EXPECT_TRUE(recorder.Lines().empty()) << "filtered by the level it sets";
  // With no echo to go by, the level itself shows that the option was applied.
  EXPECT_EQ(recorder.logger.logLevel, 3);
}

}  // namespace
}  // namespace ndirelay
