// ConnMan's dictionaries into netkeeper's records, over dictionaries as Debian's connmand 1.41 sends
// them (recorded from it in buspeers' namespace: Wired with TetheringFreq, and the ethernet service
// with Ethernet.MTU, IPv6.Configuration.Privacy, mDNS and an empty Provider).

#include "src/connman/fields.h"

#include <gtest/gtest.h>

#include "netservices.pb.h"
#include "technology.pb.h"

namespace netkeeperd::connman {
namespace {

using dbuskit::Value;

// The entries arrive by value and are moved on, so a braced list can be passed directly, and one
// dictionary can stand as the value of an entry in another.
Value Dict(std::vector<std::pair<std::string, Value>> entries) { return Value::PropertyDict(std::move(entries)); }

Value RecordedWired() {
  return Dict({{"Name", Value::String("Wired")}, {"Type", Value::String("ethernet")}, {"Powered", Value::Bool(true)},
               {"Connected", Value::Bool(false)}, {"Tethering", Value::Bool(false)}, {"TetheringFreq", Value::Int32(0)}});
}

// Plain keys stand beside their dotted ".Configuration" partners, and MTU is a uint16, so one fill
// exercises key normalisation, number widening and nested records together. IPv4, IPv6 and
// Provider are empty dictionaries on purpose of the checks below: an entry that is present but
// empty must still show in the record.
Value RecordedEthernetService() {
  return Dict({
      {"Type", Value::String("ethernet")},
      {"Security", Value::Strings({})},
      {"State", Value::String("configuration")},
      {"Favorite", Value::Bool(true)},
      {"Immutable", Value::Bool(false)},
      {"AutoConnect", Value::Bool(true)},
      {"Name", Value::String("Wired")},
      {"Ethernet", Dict({{"Method", Value::String("auto")}, {"Interface", Value::String("eth0")},
                         {"Address", Value::String("46:31:8E:5F:86:3D")}, {"MTU", Value::Uint16(1500)}})},
      {"IPv4", Dict({})},
      {"IPv4.Configuration", Dict({{"Method", Value::String("dhcp")}})},
      {"IPv6", Dict({})},
      {"IPv6.Configuration", Dict({{"Method", Value::String("auto")}, {"Privacy", Value::String("disabled")}})},
      {"Nameservers", Value::Strings({})},
      {"Nameservers.Configuration", Value::Strings({})},
      {"Timeservers", Value::Strings({})},
      {"Timeservers.Configuration", Value::Strings({})},
      {"Domains", Value::Strings({})},
      {"Domains.Configuration", Value::Strings({})},
      {"Proxy", Dict({})},
      {"Proxy.Configuration", Dict({})},
      {"mDNS", Value::Bool(true)},
      {"mDNS.Configuration", Value::Bool(false)},
      {"Provider", Dict({})},
  });
}

class Fields : public testing::Test {
 protected:
  // The sink drops each line, so these tests judge a fill by its result and by the record, not by
  // what was logged.
  basekit::Logger log_{basekit::LogStyle::kLeveled, [](std::string_view) {}};
};

// DictToStruct passes over a key that has no field and still succeeds, while SetField, called with
// the same key in OneEntryAtATime, returns an error for it.
TEST_F(Fields, RecordedDictionariesFillTheRecords) {
  netkeeper::Technology wired;
  ASSERT_TRUE(DictToStruct(RecordedWired(), wired, log_));  // TetheringFreq names no field: skipped
  EXPECT_EQ(wired.name(), "Wired");
  EXPECT_EQ(wired.type(), "ethernet");
  EXPECT_TRUE(wired.powered());

  netkeeper::Service service;
  ASSERT_TRUE(DictToStruct(RecordedEthernetService(), service, log_));
  EXPECT_EQ(service.state(), "configuration");
  EXPECT_TRUE(service.auto_connect());
  EXPECT_EQ(service.ethernet().interface(), "eth0");
  EXPECT_EQ(service.ethernet().mtu(), 1500u);  // uint16 into uint32
  EXPECT_EQ(service.ipv4_configuration().method(), "dhcp");
  // The dictionary had no entries, yet the submessage exists: presence follows the key, not its
  // content. Provider below is the same case.
  EXPECT_TRUE(service.has_ipv4());
  EXPECT_EQ(service.ipv6_configuration().privacy(), "disabled");
  // The recording holds true for mDNS and false for mDNS.Configuration, so a mix-up of the two
  // keys would fail here.
  EXPECT_TRUE(service.mdns());
  EXPECT_FALSE(service.mdns_configuration());
  EXPECT_TRUE(service.has_provider());
}

TEST_F(Fields, OneEntryAtATime) {
  struct Case {
    std::string key;
    Value value;
    std::string error;  // empty: it applies
  };
  // The error texts fix which value is blamed. A string for Ethernet names the record type
  // EthConfig, but a bad MTU inside an Ethernet dictionary gives the inner mismatch, string
  // against uint32, with no mention of the outer key. For "" and "." the normalised name is empty,
  // which is why two spaces stand in a row in the text.
  const Case cases[] = {
      {"Strength", Value::Byte(70), ""},
      {"Strength", Value::Bool(true), "value type (bool) does not match field type (uint32) : true"},
      {"Security", Value::String("psk"), "value type (string) does not match field type ([]string) : psk"},
      {"Security", Value::Strings({"psk", "wps"}), ""},
      {"Name", Value::ObjectPath("/net/connman/service/x"), ""},
      {"State", Value::Int32(1), "value type (int32) does not match field type (string) : 1"},
      {"mDNS.Configuration", Value::Bool(true), ""},
      {"TetheringFreq", Value::Int32(2412), "no such field TetheringFreq in structure"},
      {"", Value::String("x"), "no such field  in structure"},
      {".", Value::String("x"), "no such field  in structure"},
      {"Ethernet", Value::String("eth0"), "value type (string) does not match field type (EthConfig) : eth0"},
      {"Ethernet", Dict({{"MTU", Value::String("big")}}), "value type (string) does not match field type (uint32) : big"},
  };
  for (const auto& c : cases) {
    netkeeper::Service service;
    // Each value goes in wrapped in a variant, yet the errors speak of bool or string: SetField
    // looks through the wrapper before it compares types.
    auto set = SetField(service, c.key, Value::Variant(c.value));
    if (c.error.empty()) {
      EXPECT_TRUE(set) << c.key << ": " << set.error().Text();
    } else {
      ASSERT_FALSE(set) << c.key;
      EXPECT_EQ(set.error().Text(), c.error) << c.key;
    }
  }
  // The table checks success alone; this checks the stored number, a byte of 70 read back from a
  // uint32 field.
  netkeeper::Service service;
  ASSERT_TRUE(SetField(service, "Strength", Value::Byte(70)));
  EXPECT_EQ(service.strength(), 70u);
}

// The netmask is set beforehand and left out of the dictionary. Finding it empty afterwards shows
// that the submessage is replaced, not merged.
TEST_F(Fields, ANestedDictionaryReplacesTheRecordWhole) {
  netkeeper::Service service;
  service.mutable_ipv4_configuration()->set_method("manual");
  service.mutable_ipv4_configuration()->set_netmask("255.255.255.0");
  ASSERT_TRUE(SetField(service, "IPv4.Configuration",
                       Dict({{"Method", Value::String("manual")}, {"Address", Value::String("192.168.1.5")}})));
  EXPECT_EQ(service.ipv4_configuration().address(), "192.168.1.5");
  EXPECT_EQ(service.ipv4_configuration().netmask(), "");
  // A nested fill that fails leaves the record as it was.
  EXPECT_FALSE(SetField(service, "IPv4.Configuration", Dict({{"Address", Value::Bool(true)}})));
  EXPECT_EQ(service.ipv4_configuration().address(), "192.168.1.5");
}

// An unknown key is skipped, but a known key with a value of the wrong type ends the fill, with
// the same text that SetField gives.
TEST_F(Fields, AWrongTypeStillFailsTheFill) {
  netkeeper::Technology technology;
  auto filled = DictToStruct(Dict({{"Powered", Value::String("yes")}}), technology, log_);
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().Text(), "value type (string) does not match field type (bool) : yes");
}

// Dots are dropped and the first letter is raised: "mDNS.Configuration" becomes
// "MDNSConfiguration". A key made of dots alone ends up empty, so it can match no field.
TEST_F(Fields, KeysNormalise) {
  const std::pair<std::string, std::string> cases[] = {
      {"IPv4.Configuration", "IPv4Configuration"}, {"Nameservers.Configuration", "NameserversConfiguration"},
      {"mDNS", "MDNS"}, {"mDNS.Configuration", "MDNSConfiguration"}, {"Name", "Name"}, {"", ""}, {".", ""}, {"..", ""},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(NormalizeKey(key), name) << key;
}

// Only the method is set, but the three unset strings appear too, as empty strings. A null record
// gives an error result, so the caller must check before it reads the dictionary.
TEST_F(Fields, StructToDictGivesEveryFieldOfTheRecord) {
  netkeeper::IPv4Config config;
  config.set_method("dhcp");
  auto dict = StructToDict(&config);
  ASSERT_TRUE(dict) << dict.error().Text();
  EXPECT_EQ(*dict, Dict({{"Method", Value::String("dhcp")}, {"Address", Value::String("")},
                         {"Netmask", Value::String("")}, {"Gateway", Value::String("")}}));
  EXPECT_EQ(StructToDict(nullptr).error().Text(), "can't convert invalid value");
}

}  // namespace
}  // namespace netkeeperd::connman
