// Change notifications from section texts: paths, the typing table, skipped steps and secrets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/change.h"
#include "src/secret.h"
#include "test_log.h"

namespace confhub {
namespace {

// One comparison of two JSON texts of the same section. The expected changes are listed in the
// order SectionChanges returns them, and an empty list means that the step makes no notification
// at all.
struct Case {
  const char* name;
  const char* section;
  const char* before;
  const char* after;
  std::vector<std::string> changes;  // "path|type|value"
};

// The old value picks the rule. Where an array is replaced as a whole, the type is "array" and the
// value is the new value as JSON text, whatever its kind: [1,2] becoming "x<y" gives the quoted,
// escaped string. Where an object is replaced, type and value are both empty, as in "s.a||". Where
// a plain value is replaced, the new value gives the type, so 1 becoming "one" is a string.
// Numbers are floats with six decimals: 0.1234567 rounds to 0.123457. Keys keep the pointer
// escape, so "a/b" appears as a~1b.
const Case kCases[] = {
    {"a number is a float", "player", R"({"volume":10})", R"({"volume":12})", {"player.volume|float|12.000000"}},
    {"six digits after the point", "dsp", R"({"gain":1})", R"({"gain":0.1234567})", {"dsp.gain|float|0.123457"}},
    {"a boolean", "wifi", R"({"power":true})", R"({"power":false})", {"wifi.power|bool|false"}},
    {"a string", "player", R"({"mode":"USB"})", R"({"mode":"AUX"})", {"player.mode|string|AUX"}},
    {"an element ends in its index", "outputs", R"({"Channels":[1,2]})", R"({"Channels":[1,5]})",
     {"outputs.Channels.1|float|5.000000"}},
    {"an element that is a string", "labels", R"({"in":["a","b"]})", R"({"in":["a","c"]})", {"labels.in.1|string|c"}},
    {"an array replaced by a text", "groups", R"({"a":[1,2]})", R"({"a":"x<y"})", {R"(groups.a|array|"x\u003cy")"}},
    {"an array replaced by an object", "s", R"({"a":[1]})", R"({"a":{"z":1.5,"b":2}})", {R"(s.a|array|{"b":2,"z":1.5})"}},
    {"an object replaced by a number", "s", R"({"a":{"b":1}})", R"({"a":3})", {"s.a||"}},
    {"a number that became a text", "s", R"({"a":1})", R"({"a":"one"})", {"s.a|string|one"}},
    {"a boolean that became an array", "s", R"({"a":true})", R"({"a":[1,2]})", {"s.a|array|[1,2]"}},
    {"the whole section, an object before", "s", R"({"a":1})", "[1]", {"s||"}},
    {"the whole section, an array before", "s", "[1]", R"({"a":1})", {R"(s|array|{"a":1})"}},
    {"a key with a slash", "s", R"({"a/b":1})", R"({"a/b":2})", {"s.a~1b|float|2.000000"}},
    {"additions, removals and nulls make none", "s", R"({"a":1,"b":2,"c":[1],"d":1})",
     R"({"a":1,"c":[1,2],"d":null,"e":3})", {}},
    {"a shrinking array notifies its common part", "s", "[1,2,3]", "[9]", {"s.0|float|9.000000"}},
    {"a secret keeps its path and type", "wifi", R"({"ap-pwd":"old","ap-name":"amp"})",
     R"({"ap-pwd":"new","ap-name":"amp2"})", {"wifi.ap-name|string|amp2", "wifi.ap-pwd|string|"}},
    {"an element of a secret list", "security", R"({"tokens":["t1"]})", R"({"tokens":["t2"]})",
     {"security.tokens.0|string|"}},
    {"a root that changed its kind keeps its secrets", "bluetooth", "[]", R"({"alias":"a","password":"S3CRET"})",
     {R"(bluetooth|array|{"alias":"a","password":""})"}},
    {"secrets at every depth of a list's new value", "wifi", R"({"a":[1]})",
     R"({"a":{"station":{"ssid":"home","psk":"S3CRET"},"known":[{"ap-pwd":"S3CRET","tokens":["S3CRET"]}]}})",
     {R"(wifi.a|array|{"known":[{"ap-pwd":"","tokens":""}],"station":{"psk":"","ssid":"home"}})"}},
};

TEST(SectionChanges, FollowTheTypingTable) {
  // Each change is flattened to "path|type|value", so that one vector comparison checks content,
  // order and number together.
  for (const Case& c : kCases) {
    testing::CapturedLog log;
    std::vector<std::string> changes;
    for (const Change& change :
         SectionChanges(c.section, nlohmann::json::parse(c.before), nlohmann::json::parse(c.after), log.Logger())) {
      changes.push_back(change.path + "|" + change.value_type + "|" + change.value);
    }
    EXPECT_EQ(changes, c.changes) << c.name;
  }
}

// Covers both kinds of log line in one call: a warning for a step that makes no change and an info
// line for one that does. The messages follow the byte order of the keys, list, new, volume, not
// the order in the texts.
TEST(SectionChanges, LogEachChangeAndEachSkippedStep) {
  testing::CapturedLog log;
  SectionChanges("player", nlohmann::json::parse(R"({"volume":10,"list":[1]})"),
                 nlohmann::json::parse(R"({"volume":12,"list":[1,{"b":true}],"new":null})"), log.Logger());
  // The member "new" was added as null, so its logged step has no "value". The changed volume is
  // logged as plain 12, although the notification for such a number carries 12.000000.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                R"([WARNING] Cannot get differences (nil) from section player, skipping : {"op":"add","path":"/list/-","value":{"b":true}})",
                                R"([WARNING] Cannot get differences (nil) from section player, skipping : {"op":"add","path":"/new"})",
                                "[INFO] Changed player.volume, new value : 12",
                            }));
}

// The new secrets carry X marks so that a search cannot hit them by chance in other text. One
// secret is replaced, which makes a change, and one is appended to a list, which makes a skipped
// step, so both log lines are covered.
TEST(SectionChanges, NeverLogASecretValue) {
  testing::CapturedLog log;
  SectionChanges("security", nlohmann::json::parse(R"({"softLockPasswordHash":"h1","tokens":["t1"]})"),
                 nlohmann::json::parse(R"({"softLockPasswordHash":"Xh2X","tokens":["t1","Xt2X"]})"), log.Logger());
  // Exactly two lines are required first; without that, the searches for absent text would also
  // pass on an empty log.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Count("Xh2X"), 0u);
  EXPECT_EQ(log.Count("Xt2X"), 0u);
  EXPECT_EQ(log.Count(R"({"op":"add","path":"/tokens/-","value":""})"), 1u);
  // The line break right after the blank is part of the search, which proves that nothing follows
  // the colon where the value would stand.
  EXPECT_EQ(log.Count("Changed security.softLockPasswordHash, new value : \n"), 1u);
}

// Here the secrets lie below keys that are not secret themselves, such as "known" and "station",
// so looking at the path of the step is not enough: the values have to be emptied from inside
// before they are logged.
TEST(SectionChanges, NeverLogASecretInsideAValue) {
  testing::CapturedLog log;
  SectionChanges("wifi", nlohmann::json::parse(R"({"power":true,"known":[],"list":[1]})"),
                 nlohmann::json::parse(R"({"power":false,"station":{"ssid":"home","psk":"S3CRET"},)"
                                       R"("known":[{"name":"n","key":{"pin":"S3CRET"}}],"list":{"password":"S3CRET"}})"),
                 log.Logger());
  EXPECT_EQ(log.Count("S3CRET"), 0u) << ::testing::PrintToString(log.Lines());
  // The list was replaced by an object and is shown in the map form of ValueText, while the
  // skipped steps show JSON. In both, the secret member stays visible with an empty value.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                R"([WARNING] Cannot get differences (nil) from section wifi, skipping : {"op":"add","path":"/known/-","value":{"key":{"pin":""},"name":"n"}})",
                                "[INFO] Changed wifi.list, new value : map[password:]",
                                "[INFO] Changed wifi.power, new value : false",
                                R"([WARNING] Cannot get differences (nil) from section wifi, skipping : {"op":"add","path":"/station","value":{"psk":"","ssid":"home"}})",
                            }));
}

// A secret member becomes an empty string whatever it held: a list, a number or an object is
// replaced whole and not searched further. The bare text "psk" stays, because only a member's key
// makes its value secret.
TEST(WithoutSecrets, EmptiesEverySecretMemberAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("psk")", R"("psk")"},
      {"[1,null,true]", "[1,null,true]"},
      {R"({"psk":"x","ssid":"y"})", R"({"psk":"","ssid":"y"})"},
      {R"({"tokens":["a","b"],"list":[{"Password":1},{"alias":"a"}]})",
       R"({"list":[{"Password":""},{"alias":"a"}],"tokens":""})"},
      {R"({"a":{"b":{"private-key":{"n":1}}}})", R"({"a":{"b":{"private-key":""}}})"},
  };
  // Both sides are parsed before they are compared, so the order of the keys in the expected text
  // does not matter.
  for (const auto& [value, cleaned] : cases) {
    EXPECT_EQ(WithoutSecrets(nlohmann::json::parse(value)), nlohmann::json::parse(cleaned)) << value;
  }
}

// This form differs from JSON: strings lose their quotes, null is <nil>, list elements are
// separated by blanks, and objects are written as map[key:value] with sorted keys, so
// {"b":1,"a":{"c":2}} gives "map[a:map[c:2] b:1]".
TEST(ValueText, ShowsValuesAsTheLogsDo) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("text")", "text"}, {"12", "12"},     {"1.5", "1.5"},       {"1e21", "1e+21"},
      {"true", "true"},      {"null", "<nil>"}, {R"([1,"a",[]])", "[1 a []]"}, {R"({"b":1,"a":{"c":2}})", "map[a:map[c:2] b:1]"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(ValueText(nlohmann::json::parse(json)), text) << json;
}

// Upper and lower case make no difference, and neither do the separators in names such as
// "private-key" and "PrivateKey". "appassword" shows that a secret word also counts inside a
// longer run of letters.
TEST(IsSecretKey, KnowsTheSecretsOfTheSections) {
  for (const char* key : {"ap-pwd", "password", "Password", "softLockPasswordHash", "tokens", "Token",
                          "TetheringPassphrase", "tethering_passphrase", "PrivateKey", "private-key", "pin", "PIN",
                          "bt-pin", "psk", "appassword", "client_secret", "Pwd"}) {
    EXPECT_TRUE(IsSecretKey(key)) << key;
  }
  // Near misses that must keep their values: "pin" does not count inside "mapping", "spinner" or
  // "pinned", "pass" does not count in "bypass" or "passFrequency", and "Key" alone is not enough.
  // A false match here would empty an ordinary setting in its notifications.
  for (const char* key : {"passFrequency", "PassFrequency", "bypass", "Bypass", "power", "alias", "ap-name", "APName",
                          "mapping", "spinner", "pinned", "Key", "keyboard", "serial", "hostname", "volume"}) {
    EXPECT_FALSE(IsSecretKey(key)) << key;
  }
}

// The second argument is the pointer inside the section. In "/tokens/0" the last part is only an
// index, so the secret must be recognised from the key before it. An empty pointer means the whole
// section and leaves nothing but the section's name to judge.
TEST(IsSecretPath, LooksAtEveryKeyOfThePath) {
  EXPECT_TRUE(IsSecretPath("security", "/tokens/0"));
  EXPECT_TRUE(IsSecretPath("bluetooth", "/password"));
  EXPECT_TRUE(IsSecretPath("mqtt", "/broker/password"));
  EXPECT_FALSE(IsSecretPath("wifi", "/ap-name"));
  EXPECT_FALSE(IsSecretPath("player", ""));
}

}  // namespace
}  // namespace confhub
