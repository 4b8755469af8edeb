// The routes of every controller, each against the peer it calls: what the peer received and what
// was replied.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device-preset-service.pb.h"
#include "src/controllers.h"
#include "src/dsp_routes.h"
#include "technology.pb.h"
#include "tests/route_fixture.h"

namespace oscbridge {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Calls = std::vector<std::string>;
using Replies = std::vector<Message>;

// One row of a route table. Both lists are compared whole and in order, so an empty one asserts
// that nothing was called or nothing was replied.
struct RouteCase {
  const char* name;
  Message message;
  Calls calls;      // at the fake peer
  Replies replies;  // sent by the bridge
};

// Shares one Routes, with its servers and bridge, among the tests of the suite. Whatever a test
// changes there, such as a file in the folder or a reply set on the fake, is still there for the
// next one.
class RouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { routes = new testing::Routes(); }
  // The pointer is cleared after the delete so that it does not keep pointing at a destroyed
  // object.
  static void TearDownTestSuite() {
    delete routes;
    routes = nullptr;
  }
  // Empties what an earlier test may have left, for instance when it stopped halfway. FakeCalls
  // moves its index past the calls already seen, HalCalls clears simhal's log and Take swaps the
  // replies out.
  void SetUp() override {
    routes->FakeCalls();
    routes->HalCalls();
    routes->replies.Take();
  }
  // Static because googletest builds a new fixture object for each test, while the Routes has to
  // outlive them.
  static testing::Routes* routes;
};
testing::Routes* RouteTest::routes = nullptr;

// The reply carries the value as the route understood it, not as it came: 150 is sent and answered
// as volume 100, 0.25 as discoverable false, and 4.0 as the integer mode 4. Protobuf's text form
// leaves out fields at their default, which is why volume -5, limited to 0, is expected as
// "SetVolume {}" and repeat off as "SetRepeat {}".
TEST_F(RouteTest, FixedRoutesCallTheirPeerAndReplyTheValueReceived) {
  const std::string on = "1";
  const std::vector<RouteCase> cases = {
      {"alias", {"/bluetooth/alias", {std::string("amp")}}, {R"(SetAlias {Alias: "amp"})"}, {{"/bluetooth/alias", {std::string("amp")}}}},
      {"alias of a number", {"/bluetooth/alias", {std::int32_t{5}}}, {}, {}},
      {"power by number", {"/bluetooth/power", {std::int32_t{1}}}, {"PowerOn {}"}, {{"/bluetooth/power", {true}}}},
      {"power by OSC true", {"/bluetooth/power", {true}}, {}, {}},
      {"power without argument", {"/bluetooth/power", {}}, {}, {}},
      {"discoverable off", {"/bluetooth/discoverable", {0.25}}, {"DiscoverableOff {}"}, {{"/bluetooth/discoverable", {false}}}},
      {"clear cache ignores arguments", {"/bluetooth/clear-cache", {std::string("x")}}, {"RemoveAllDevices {}"}, {{"/bluetooth/clear-cache", {}}}},
      {"hostname", {"/network/hostname", {std::string("amp-2")}}, {R"(SetHostname {Hostname: "amp-2"})"}, {{"/network/hostname", {std::string("amp-2")}}}},
      {"wifi on", {"/network/wifi", {std::int32_t{1}}}, {R"(Enable {name: "WiFi"})"}, {{"/network/wifi", {true}}}},
      {"ethernet off", {"/network/ethernet", {std::int32_t{0}}}, {R"(Disable {name: "Wired"})"}, {{"/network/ethernet", {false}}}},
      {"access point off", {"/network/wifi/mode", {std::int32_t{0}}}, {"DisableAPMode {}"}, {{"/network/wifi/mode", {std::int32_t{0}}}}},
      {"player mode 7 is USB", {"/player/mode", {std::int32_t{7}}}, {R"(SetMode {Value: "USB"})"}, {{"/player/mode", {std::int32_t{7}}}}},
      {"player mode 4", {"/player/mode", {4.0}}, {R"(SetMode {Value: "Dante"})"}, {{"/player/mode", {std::int32_t{4}}}}},
      {"play", {"/player/play", {std::int32_t{3}}}, {"Play {Value: 3}"}, {{"/player/play", {std::int32_t{3}}}}},
      {"stop", {"/player/stop", {}}, {"Stop {}"}, {{"/player/stop", {}}}},
      {"pause", {"/player/pause-resume", {std::int32_t{1}}}, {"PauseResume {Value: true}"}, {{"/player/pause-resume", {true}}}},
      {"volume 150 is 100", {"/player/volume", {std::int32_t{150}}}, {"SetVolume {Value: 100}"}, {{"/player/volume", {std::int32_t{100}}}}},
      {"volume -5 is 0", {"/player/volume", {std::int32_t{-5}}}, {"SetVolume {}"}, {{"/player/volume", {std::int32_t{0}}}}},
      {"previous", {"/player/previous", {}}, {"Previous {}"}, {{"/player/previous", {}}}},
      {"next", {"/player/next", {}}, {"Next {}"}, {{"/player/next", {}}}},
      {"random", {"/player/random", {std::int32_t{2}}}, {"SetRandom {Value: true}"}, {{"/player/random", {true}}}},
      {"repeat", {"/player/repeat", {std::int32_t{0}}}, {"SetRepeat {}"}, {{"/player/repeat", {false}}}},
      {"unknown address", {"/player/louder", {std::int32_t{1}}}, {}, {}},
  };
  // Send runs the route in this thread, so calls and replies can be read as soon as it returns.
  // Reading also empties both, which keeps one row's results out of the next.
  for (const RouteCase& c : cases) {
    routes->Send(c.message);
    EXPECT_EQ(routes->FakeCalls(), c.calls) << c.name;
    EXPECT_EQ(routes->replies.Take(), c.replies) << c.name;
  }
}

// The call still has to appear at the fake: the missing reply must come from the peer's error, not
// from a message that was turned down before any call.
TEST_F(RouteTest, AFailingPeerGetsNoReply) {
  routes->fake.FailOnce("/btwarden.BTWarden/SetAlias", grpc::StatusCode::UNKNOWN, "adapter gone");
  routes->Send({"/bluetooth/alias", {std::string("amp")}});
  EXPECT_THAT(routes->FakeCalls(), ElementsAre(R"(SetAlias {Alias: "amp"})"));
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
}

// Enabling takes two calls, and the fields returned by the first become the request of the second.
TEST_F(RouteTest, TheAccessPointIsEnabledWithTheParametersJustRead) {
  netkeeper::APProperties properties;
  properties.set_name("amp-ap");
  properties.set_pwd("secret-1");
  properties.set_prefix("10.1");
  routes->fake.ReplyOnce("/netkeeper.TechnologyManager/GetAPWifiInfo", properties);
  routes->Send({"/network/wifi/mode", {std::int32_t{1}}});
  EXPECT_THAT(routes->FakeCalls(),
              ElementsAre("GetAPWifiInfo {}", R"(EnableAPMode {Name: "amp-ap" Pwd: "secret-1" Prefix: "10.1"})"));
  EXPECT_EQ(routes->replies.Take(), (Replies{{"/network/wifi/mode", {std::int32_t{1}}}}));
  // With the read failing there are no parameters to pass on, so EnableAPMode must not be called
  // and no reply may claim that the mode changed.
  routes->fake.FailOnce("/netkeeper.TechnologyManager/GetAPWifiInfo", grpc::StatusCode::UNAVAILABLE, "down");
  routes->Send({"/network/wifi/mode", {std::int32_t{1}}});
  EXPECT_THAT(routes->FakeCalls(), ElementsAre("GetAPWifiInfo {}"));
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
}

// The list is built so that "A" can only lead to GUID 7. Header 3 has the name but a Version that
// is text, header 4 differs in case, and header 9 has the same name but comes after 7, so the
// first usable match wins.
TEST_F(RouteTest, PresetsAreFoundByTheirExactNameAndRecalledBySection) {
  devicepresetserviceproto::DevicePresetHeaderList list;
  // A header carries its name inside a JSON text, while the GUID is a field of its own beside it.
  const auto add = [&](const char* json, int guid) {
    auto* header = list.add_headers();
    header->mutable_headerdata()->set_content(json);
    header->set_guid(guid);
  };
  add(R"({"Name": "A", "Version": "broken"})", 3);
  add(R"({"Name": "a"})", 4);
  add(R"({"Version": 1, "Name": "A", "Model": 2, "BlockDataSize": 0, "Creator": "x"})", 7);
  add(R"({"Name": "A"})", 9);
  // Five of the rows below ask for this list, so it is set with Reply and not with ReplyOnce.
  routes->fake.Reply("/devicepresetserviceproto.DevicePresetService/GetDevicePresetHeaderList", list);
  devicepresetserviceproto::Integer free_guid;
  free_guid.set_content(12);
  routes->fake.Reply("/devicepresetserviceproto.DevicePresetService/GetEmptyGUID", free_guid);

  // The first argument must be the name as a string; "recall of a number" calls nothing although
  // "A" follows. Later strings choose sections and numbers among them are skipped, so "A", 3
  // leaves no section and recalls the whole preset. "WIFI" goes to System, "FIR" to both Audio and
  // System, and lower-case "wifi" to Audio, as the match regards case. The reply holds the name
  // alone.
  const std::vector<RouteCase> cases = {
      {"recall sections", {"/preset/recall", {std::string("A"), std::int32_t{3}, std::string("WIFI")}},
       {"GetDevicePresetHeaderList {}", "ApplyDevicePreset {GUID: 7 Audio { } System { Sections: WIFI }}"},
       {{"/preset/recall", {std::string("A")}}}},
      {"recall all", {"/preset/recall", {std::string("A"), std::int32_t{3}}},
       {"GetDevicePresetHeaderList {}", "ApplyAllDevicePreset {Content: 7}"}, {{"/preset/recall", {std::string("A")}}}},
      {"FIR is both", {"/preset/recall", {std::string("A"), std::string("FIR"), std::string("INPUT"), std::string("wifi")}},
       {"GetDevicePresetHeaderList {}",
        R"(ApplyDevicePreset {GUID: 7 Audio { Sections: "FIR" Sections: "INPUT" Sections: "wifi" } System { Sections: FIR }})"},
       {{"/preset/recall", {std::string("A")}}}},
      {"recall of a number", {"/preset/recall", {std::int32_t{1}, std::string("A")}}, {}, {}},
      {"no such preset", {"/preset/recall", {std::string("Z")}}, {"GetDevicePresetHeaderList {}"}, {}},
      {"create", {"/preset/create", {std::string("new")}},
       {"GetEmptyGUID {}", R"(CreateDevicePresetAndSave {Name: "new" GUID: 12})"}, {{"/preset/create", {std::string("new")}}}},
      {"delete", {"/preset/delete", {std::string("A")}},
       {"GetDevicePresetHeaderList {}", "DeleteDevicePreset {Content: 7}"}, {{"/preset/delete", {std::string("A")}}}},
  };
  for (const RouteCase& c : cases) {
    routes->Send(c.message);
    EXPECT_EQ(routes->FakeCalls(), c.calls) << c.name;
    EXPECT_EQ(routes->replies.Take(), c.replies) << c.name;
  }
}

// Here the limit applies to what is sent and not to the reply: led 5 reaches simhal as "1" but is
// answered with 5. For aes a value out of range is not limited but dropped, so 4 and -1 give
// neither call nor reply.
TEST_F(RouteTest, MicrocontrollerRoutesLimitInsideAndReplyWhatTheyReceived) {
  const std::vector<RouteCase> cases = {
      {"led 5 is on", {"/micro/led", {std::int32_t{5}}}, {R"(SetLedStatus {Parameter: "1"})"}, {{"/micro/led", {std::int32_t{5}}}}},
      {"led -3 is off", {"/micro/led", {std::int32_t{-3}}}, {R"(SetLedStatus {Parameter: "0"})"}, {{"/micro/led", {std::int32_t{-3}}}}},
      {"power", {"/micro/power", {std::int32_t{1}}}, {R"(Power {Parameter: "1"})"}, {{"/micro/power", {std::int32_t{1}}}}},
      {"aes 3", {"/micro/aes", {std::int32_t{3}}}, {R"(SetAES {Parameter: "3"})"}, {{"/micro/aes", {std::int32_t{3}}}}},
      {"aes 4 calls nothing", {"/micro/aes", {std::int32_t{4}}}, {}, {}},
      {"aes -1 calls nothing", {"/micro/aes", {std::int32_t{-1}}}, {}, {}},
      {"board id", {"/micro/board-id", {std::int32_t{-12}}}, {R"(SetBoardID {Parameter: "-12"})"}, {{"/micro/board-id", {std::int32_t{-12}}}}},
  };
  // The calls column is held against simhal's log here, not the fake's. HalCalls clears that log
  // as it reads, so a row sees its own calls alone.
  for (const RouteCase& c : cases) {
    routes->Send(c.message);
    Calls calls;
    for (const std::string& call : routes->HalCalls()) calls.push_back(call);
    // simhal's log spells requests as "Parameter: \"1\"" inside the method's braces.
    Calls expected;
    for (const std::string& call : c.calls) expected.push_back(call);
    EXPECT_EQ(calls, expected) << c.name;
    EXPECT_EQ(routes->replies.Take(), c.replies) << c.name;
  }
}

TEST_F(RouteTest, SystemGettersAnswerFromAmplifierJsonReadAtStart) {
  // The file's power, 5000000001, does not fit an OSC int32. Its low 32 bits are 5000000001 -
  // 4294967296 = 705032705. Arguments such as 1 or "x" make no difference to a getter. The calls
  // column stays empty and is not compared.
  const std::vector<RouteCase> cases = {
      {"serial", {"/system/serial", {std::int32_t{1}}}, {}, {{"/system/serial", {std::string("SN-0042")}}}},
      {"model", {"/system/model", {}}, {}, {{"/system/model", {std::string("VT-4")}}}},
      {"platform", {"/system/platform", {}}, {}, {{"/system/platform", {std::string("rpi4")}}}},
      {"hostname", {"/system/hostname", {}}, {}, {{"/system/hostname", {std::string("amp-7")}}}},
      {"power, low 32 bits", {"/system/power", {std::string("x")}}, {}, {{"/system/power", {std::int32_t{705032705}}}}},
      {"impedance", {"/system/impedance", {}}, {}, {{"/system/impedance", {std::int32_t{8}}}}},
      {"in-channels", {"/system/in-channels", {}}, {}, {{"/system/in-channels", {std::int32_t{4}}}}},
      {"out-channels", {"/system/out-channels", {}}, {}, {{"/system/out-channels", {std::int32_t{-2}}}}},
      {"board id", {"/system/board-id", {}}, {}, {{"/system/board-id", {std::string("B7")}}}},
  };
  // Emptying the file after the bridge was made shows that the answers come from memory: a route
  // that read it now would find no values.
  basekit::Write(routes->folder.PathOf("amplifier.json"), "{}").value();  // never read again
  for (const RouteCase& c : cases) {
    routes->Send(c.message);
    EXPECT_EQ(routes->replies.Take(), c.replies) << c.name;
  }
  // The folder is shared by the suite, so the file gets its content back.
  basekit::Write(routes->folder.PathOf("amplifier.json"), testing::kAmplifierJson).value();
}

TEST_F(RouteTest, TimeZonesRunOnlyInTheFormOfAZoneNameAndNeverReply) {
  std::filesystem::remove(routes->folder.PathOf("commands.txt"));
  // Three of these have the form of a zone name: Europe/Berlin, Etc/GMT+1 and Bad/Zone. The last
  // is recorded too, but the script then exits with an error, which covers a failing program.
  for (const char* zone : {"-bad", "Europe/Berlin", "1Zone", "Etc/GMT+1", "Bad/Zone", "a b", "Europe/../x", ""}) {
    routes->Send({"/system/timezone", {std::string(zone)}});
  }
  routes->Send({"/system/timezone", {std::int32_t{1}}});
  const std::string tool = routes->folder.PathOf("record.sh");
  // The script writes its own path and then its arguments, one line per run, so this checks the
  // arguments, the order and that the refused names ran nothing.
  EXPECT_EQ(routes->Commands(), tool + " set-timezone Europe/Berlin\n" + tool + " set-timezone Etc/GMT+1\n" + tool +
                                    " set-timezone Bad/Zone\n");
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
  EXPECT_FALSE(IsZoneName("Europe/Berlin;reboot"));
}

TEST(SystemService, TheBoardsRebootProgramIsRefusedUnderTest) {
  // Must come before Reboot below: the guard variable is what keeps that call from starting the
  // board's program.
  ASSERT_TRUE(testing::kRebootGuard);
  progtest::TempFolder folder("oscbridge_reboot");
  folder.Put("amplifier.json", "{}");
  // The ".." makes this another spelling of /usr/bin/umount-and-reboot.sh, so comparing the raw
  // text with the default path would miss it.
  auto system = SystemService::Create({.amplifier = folder.PathOf("amplifier.json"), .timedatectl = "/bin/false",
                                       .reboot = "/usr/bin/../bin/umount-and-reboot.sh"});
  ASSERT_TRUE(system);
  (*system)->Reboot();  // returns at once, running nothing
  EXPECT_FALSE(basekit::RebootProgramAllowed("/usr/bin/../bin/umount-and-reboot.sh"));
  EXPECT_EQ(SystemPaths{}.reboot, "/usr/bin/umount-and-reboot.sh") << "the board's program stays the default";
}

TEST_F(RouteTest, RebootRunsTheProgramWhateverTheArgumentsAndNeverReplies) {
  std::filesystem::remove(routes->folder.PathOf("commands.txt"));
  routes->Send({"/system/reboot", {std::string("now")}});
  // The script joins its path and its arguments with a space. With no arguments that leaves the
  // path and a trailing space, which proves that "now" was not passed on.
  EXPECT_EQ(routes->Commands(), routes->folder.PathOf("record.sh") + " \n");
  EXPECT_THAT(routes->replies.Take(), IsEmpty());
}

}  // namespace
}  // namespace oscbridge
