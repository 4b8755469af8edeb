// The bootstrap's pure parts: broker addresses, identity texts, the bootstrap address.

#include <gtest/gtest.h>

#include "bootstrap/broker.h"

namespace cloudlink {
namespace {

TEST(BrokerTest, FromStringTakesAnAddressAndAnIntegerPort) {
  struct Case {
    const char* text;
    const char* error;  // "" when taken
    const char* address;
    std::int64_t port;
  };
  const Case cases[] = {
      {"broker.example.com:8883", "", "broker.example.com", 8883},
      {"127.0.0.1:1883", "", "127.0.0.1", 1883},
      {"broker.example.com", "malformed broker address (required address:port)", "old", 1},
      {"a:b:1", "malformed broker address (required address:port)", "old", 1},
      {"broker:", "malformed broker address (port must be an integer)", "old", 1},
      {"broker:88x3", "malformed broker address (port must be an integer)", "old", 1},
  };
  for (const Case& c : cases) {
    Broker broker{.Address = "old", .Port = 1};
    auto taken = broker.FromString(c.text);
    EXPECT_EQ(taken ? "" : taken.error().Text(), c.error) << c.text;
    EXPECT_EQ(broker.Address, c.address) << c.text;
    EXPECT_EQ(broker.Port, c.port) << c.text;
  }
  EXPECT_EQ((Broker{.Address = "broker.example.com", .Port = 8883}).String(), "broker.example.com:8883");
}

TEST(BrokerTest, SanitizeKeyTurnsEscapedLineEndsIntoLinesAndDropsTabsAndReturns) {
  struct Case {
    const char* key;
    const char* clean;
  };
  const Case cases[] = {
      {R"(-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----)", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
      {"\tMII\r\nB\t", "MII\nB"},
      {R"(a\\nb)", "a\\\nb"},  // the backslash before the pair stays
      {R"(ends with \)", R"(ends with \)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeKey(c.key), c.clean) << c.key;
}

TEST(BrokerTest, TheBootstrapAddressJoinsBaseAndEndpoint) {
  EXPECT_EQ(BootstrapUrl("https://device-api.example.com", "api/device/v1/bootstrap"),
            "https://device-api.example.com/api/device/v1/bootstrap");
}

}  // namespace
}  // namespace cloudlink
