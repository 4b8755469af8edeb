// The command line of notifypoke and the notification it makes of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/options.h"
#include "src/poke.h"

namespace notifypoke {
namespace {

using protofiles::Notification;

const std::vector<std::string> kRequired = {"-MessageType", "scheduler", "-Path", "scheduler", "-ValueType",
                                            "string",       "-Value",    "change"};

std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> args = kRequired;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(Options, TakeTheAddressWithItsBlankAndTheDefaults) {
  struct Case {
    std::vector<std::string> args;
    std::string address;
  };
  const Case cases[] = {
      {{}, "localhost:5000"},
      {{"-server addr=127.0.0.1:6000"}, "127.0.0.1:6000"},
      {{"-server addr", "127.0.0.1:6001"}, "127.0.0.1:6001"},
      {{"--server addr=127.0.0.1:6002"}, "127.0.0.1:6002"},
  };
  for (const Case& c : cases) {
    auto options = Parse(c.args);
    ASSERT_TRUE(options) << c.args.size() << " " << options.error().Text();
    EXPECT_EQ(options->address, c.address);
    EXPECT_EQ(options->subsystem, "SCRIPT");
    EXPECT_EQ(options->priority, "MID");
    EXPECT_FALSE(options->version);
  }
}

TEST(Options, RefuseWhatIsNotAnOption) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-server", "127.0.0.1:6000"}, "flag provided but not defined: -server"},
      {{"-path", "x"}, "flag provided but not defined: -path"},  // names are case-sensitive
      {{"-Value"}, "flag needs an argument: -Value"},
  };
  for (const auto& [args, error] : cases) {
    auto options = Parse(args);
    ASSERT_FALSE(options) << error;
    EXPECT_EQ(options.error().Text(), error);
  }
}

TEST(PriorityFromWord, TakesMidAndHighExactlyAndEverythingElseAsLow) {
  const std::pair<const char*, Notification::Priorities> cases[] = {
      {"MID", Notification::MID}, {"HIGH", Notification::HIGH}, {"LOW", Notification::LOW},
      {"low", Notification::LOW}, {"high", Notification::LOW},  {"Mid", Notification::LOW},
      {"", Notification::LOW},    {"URGENT", Notification::LOW},
  };
  for (const auto& [word, priority] : cases) EXPECT_EQ(PriorityFromWord(word), priority) << word;
}

TEST(MakeNotification, CarriesTheSixFields) {
  auto options = Parse(With({"-Subsystem", "TIMETABLER", "-Priority=HIGH"}));
  ASSERT_TRUE(options);
  auto notification = MakeNotification(*options);
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->messagetype(), "scheduler");
  EXPECT_EQ(notification->path(), "scheduler");
  EXPECT_EQ(notification->valuetype(), "string");
  EXPECT_EQ(notification->value(), "change");
  EXPECT_EQ(notification->subsystem(), "TIMETABLER");
  EXPECT_EQ(notification->priority(), Notification::HIGH);

  auto defaults = MakeNotification(*Parse(kRequired));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->subsystem(), "SCRIPT");
  EXPECT_EQ(defaults->priority(), Notification::MID);

  auto empty_subsystem = MakeNotification(*Parse(With({"-Subsystem="})));
  ASSERT_TRUE(empty_subsystem);
  EXPECT_EQ(empty_subsystem->subsystem(), "");
}

TEST(MakeNotification, NeedsTheFourRequiredFields) {
  // Each required option left out in turn, and given empty.
  for (std::size_t i = 0; i < kRequired.size(); i += 2) {
    for (const bool empty : {false, true}) {
      std::vector<std::string> args;
      for (std::size_t j = 0; j < kRequired.size(); j += 2) {
        if (j != i) {
          args.insert(args.end(), {kRequired[j], kRequired[j + 1]});
        } else if (empty) {
          args.push_back(kRequired[j] + "=");
        }
      }
      auto options = Parse(args);
      ASSERT_TRUE(options);
      auto notification = MakeNotification(*options);
      ASSERT_FALSE(notification) << kRequired[i] << (empty ? " empty" : " left out");
      EXPECT_EQ(notification.error().Text(),
                "Invalid notification, please fill MessageType, Path, ValueType and Value fields");
    }
  }
}

}  // namespace
}  // namespace notifypoke
