// The cached lists and their replies: hardware addresses, traffic and forwarding on the technologies
// that show them, and no tethering pass phrase in any reply or list line.

#include "src/connman/lists.h"

#include <gtest/gtest.h>

namespace netkeeperd::connman {
namespace {

// Three interfaces for three technologies, but they do not pair up: nothing here belongs to
// Bluetooth, and "lo" belongs to no technology.
std::map<std::string, std::string> TwoInterfaces() {
  return {{"eth0", "0a:0b:0c:0d:0e:0f"}, {"wlan0", "1a:1b:1c:1d:1e:1f"}, {"lo", "00:00:00:00:00:00"}};
}

// Every record gets the same pass phrase, so a leak through any of the technologies is caught by
// one search.
TechnologyRecord Technology(const std::string& path, const std::string& name) {
  TechnologyRecord record{path, {}};
  record.message.set_name(name);
  record.message.set_tethering_passphrase("ap-secret-1");
  return record;
}

TEST(TechnologyList, ConversionAddsAddressesTrafficAndForwardingAndHidesThePassPhrase) {
  TechnologyList list;
  list.Records() = {Technology("/net/connman/technology/ethernet", "Wired"),
                    Technology("/net/connman/technology/wifi", "WiFi"),
                    Technology("/net/connman/technology/bluetooth", "Bluetooth")};
  std::map<std::string, std::string> macs;
  utils::InterfaceCounters counters;
  // The counters are bytes and the reply is in whole MiB (1048576 bytes), rounded to the nearest.
  // 1572864 is exactly 1.5 MiB and gives 2, one byte less gives 1, and 524287 is one byte short of
  // half and gives 0.
  counters.Store("eth0", {1572864, 524287});
  counters.Store("wlan0", {1572863, 1048576});
  const auto reply = list.ConvertToProto({.macs = &macs, .counters = &counters, .ipv4_forwarding = true,
                                          .list_interfaces = &TwoInterfaces});
  ASSERT_EQ(reply.technologies_size(), 3);
  struct Want {
    std::string mac;
    int32_t rx, tx;
  };
  // In the order of the records. Bluetooth has no interface, so its address stays empty and its
  // traffic zero.
  const Want want[] = {{"0a:0b:0c:0d:0e:0f", 2, 0}, {"1a:1b:1c:1d:1e:1f", 1, 1}, {"", 0, 0}};
  for (int i = 0; i < 3; ++i) {
    const auto& technology = reply.technologies(i);
    SCOPED_TRACE(technology.name());
    EXPECT_EQ(technology.hardwareaddr(), want[i].mac);
    EXPECT_EQ(technology.rx(), want[i].rx);
    EXPECT_EQ(technology.tx(), want[i].tx);
    EXPECT_TRUE(technology.ipv4_forwarding());
    EXPECT_EQ(technology.tethering_passphrase(), "");
  }
  // The map went in empty and was filled through the pointer during the conversion: two addresses
  // from the three interfaces.
  EXPECT_EQ(macs.size(), 2u);
  // The cache keeps the pass phrase, for the one getter that edits it; its list lines do not show it.
  EXPECT_EQ(list.Records()[1].message.tethering_passphrase(), "ap-secret-1");
  EXPECT_EQ(list.String().find("ap-secret-1"), std::string::npos) << list.String();
  EXPECT_NE(list.String().find("Technology #1: "), std::string::npos);
  EXPECT_EQ(list.FindByName("wifi"), nullptr);  // names match exactly
  ASSERT_NE(list.FindByName("WiFi"), nullptr);
  EXPECT_EQ(list.Find("/net/connman/technology/bluetooth")->message.name(), "Bluetooth");
}

TEST(ServiceList, LookupsRemovalAndACopyThatOutlivesTheCache) {
  ServiceList list;
  for (const char* id : {"a", "b", "c"}) {
    ServiceRecord record{std::string("/net/connman/service/") + id, {}};
    record.message.set_name(std::string("name-") + id);
    list.Records().push_back(record);
  }
  EXPECT_EQ(list.IndexOfByPath("/net/connman/service/b"), 1);
  EXPECT_EQ(list.IndexOfByPath("/net/connman/service/x"), -1);
  // Taken before the removal, so the checks at the end can show that the reply still holds all
  // three services, "name-b" included.
  const auto copy = list.ConvertToProto();
  // The first call finds the path and removes it; the second finds nothing and returns false.
  EXPECT_TRUE(list.RemoveByPath("/net/connman/service/b"));
  EXPECT_FALSE(list.RemoveByPath("/net/connman/service/b"));
  ASSERT_EQ(list.Records().size(), 2u);
  // Removal closes the gap: "name-c" moves from index 2 to 1, and the text of the list numbers by
  // position, so it now reads "Service #1".
  EXPECT_EQ(list.Records()[1].message.name(), "name-c");
  EXPECT_EQ(list.FindByName("name-a")->path, "/net/connman/service/a");
  EXPECT_EQ(copy.services_size(), 3);
  EXPECT_EQ(copy.services(1).name(), "name-b");
  EXPECT_NE(list.String().find("Service #1: name: \"name-c\""), std::string::npos) << list.String();
}

}  // namespace
}  // namespace netkeeperd::connman
