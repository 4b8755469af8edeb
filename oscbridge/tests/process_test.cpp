// The built oscbridge in a network namespace of the test's own (loopback up, the default route
// through it, so that its replies to 255.255.255.255 reach oscdump on 0.0.0.0:10009), against
// simhal, the built presetvault, the player's stand-in and a fake Bluetooth and network manager.
// Messages go in with oscsend, raw datagrams and curl; what the peers logged and what oscdump printed
// come out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "basekit/files.h"
#include "basekit/process.h"
#include "basekit/reboot_guard.h"
#include "basekit/text.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "internal_proto_btwarden.pb.h"
#include "labelsmith.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "src/codec.h"
#include "standins/tuneplay.h"
#include "technology.pb.h"
#include "tests/osc_bytes.h"

namespace oscbridge {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kSource = VANTREL_SOURCE_DIR;
// The bridge started here inherits it: the board's own reboot program is refused, by any path.
const bool kRebootGuard = [] { return ::setenv(basekit::kNoRealRebootVariable, "1", 1) == 0; }();

// Polls every 10 ms. The last call, after the deadline, catches a condition that came true during
// the final sleep, and it means that even a limit of zero checks once.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 20s) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// A datagram to 127.0.0.1:port from a socket of the test's own.
void SendDatagram(int port, const std::vector<std::uint8_t>& bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
}

// "replace" works whether or not a default route exists, so the route can be set again at will. It
// changes the namespace the test runs in, which must therefore be the test's own. A program that
// could not be run and one that exited with an error both come back as a failure.
basekit::Result<void> RouteThroughLoopback(bool on) {
  auto ran = basekit::Run({"/usr/sbin/ip", "route", on ? "replace" : "del", "default", "dev", "lo"});
  if (!ran) return std::unexpected(ran.error());
  return ran->Status();
}

// errno of a datagram to the limited broadcast address, 0 when it went.
int BroadcastErrno(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  // Without this option the kernel refuses a broadcast with EACCES, which would hide whether a
  // route exists.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  const char byte = 0;
  // errno is taken here, before close can overwrite it.
  const int result = sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 ? errno : 0;
  close(fd);
  return result;
}

// All tests of the suite share one running stack, and nothing clears the peers' call records
// between them. Exact counts, such as the single SetValue in the first test, therefore depend on
// the order of the tests: a new test that makes the same calls belongs after it.
class Device : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { device = new Device::Stack(); }
  static void TearDownTestSuite() {
    delete device;
    device = nullptr;
  }

  // The members are destroyed in reverse order: the bridge stops first, then oscdump and
  // presetvault, then the peers they talk to, and the folder that holds their output files goes
  // last. Keep that order when adding a member.
  struct Stack {
    Stack() : folder("oscbridge_process") {
      // The fake serves the contracts whose generated code the test links: one message of each.
      const btwarden::SetAliasRequest bluetooth;
      const labelsmithproto::EmptyMessage labels;
      const protofiles::Notification notification;
      (void)bluetooth, (void)labels, (void)notification;
      // Failures are thrown because the ASSERT macros return from their function, which a
      // constructor cannot do.
      if (auto routed = RouteThroughLoopback(true); !routed) throw std::runtime_error(routed.error().Text());
      folder.Put("conf/amplifier.json", R"({"serial": "SN-0042", "model": "VT-4", "power": 1200, "hostname": "amp-7"})");
      folder.Put("conf/device-presets.json", "{}");
      folder.Put("conf/dsp.json", R"({"onboard-file-name": "SIMAMP-4"})");
      folder.Put("conf/groups.json", "[]");
      folder.Put("conf/output-configuration.json", R"({"CHL001": {"preset": "NONE"}})");
      folder.Put("conf/wifi.json", R"({"ap-name": "Amp", "ap-pwd": "secret-pass"})");
      folder.Put("conf/ethernet.json", R"({"method": "dhcp"})");
      folder.Put("conf/bluetooth.json", R"({"alias": "Amp"})");
      auto started = simhal::SimHal::Start({});
      if (!started) throw std::runtime_error(started.error().Text());
      hal = std::move(*started);
      // The programs find their peers through these variables. One fake server answers for the
      // network, Bluetooth, label and notification services, which is why its address appears four
      // times.
      const std::map<std::string, std::string> peers = {
          {"DSP_GRPC_SERVER_URL", hal->Address()},        {"NETKEEPER_GRPC_SERVER_URL", fake.Address()},
          {"BLUETOOTH_GRPC_SERVER_URL", fake.Address()},  {"TUNEPLAY_GRPC_SERVER_URL", player.Address()},
          {"LABELSMITH_GRPC_SERVER_URL", fake.Address()}, {"NOTIFICATION_GRPC_SERVER_URL", fake.Address()}};
      const int vault_port = progtest::FreePort();
      vault = std::make_unique<progtest::Program>(
          PRESETVAULT_BINARY,
          std::vector<std::string>{"-http", std::to_string(vault_port), "-conf", folder.PathOf("conf/device-presets.json"),
                                   "-presets", folder.PathOf("presets"), "-backup", folder.PathOf("backup")},
          progtest::Files(folder.PathOf("presetvault")), peers);
      // presetvault must accept connections before the bridge is started with its address.
      if (!progtest::WaitForPort(vault_port, 20s)) throw std::runtime_error("presetvault does not serve");
      // Listens before the bridge starts, so no reply can be missed. With -L it writes out each
      // line at once. Without it the output to a file would arrive in large blocks and the tests
      // would wait for replies already received.
      dump = std::make_unique<progtest::Program>(std::vector<std::string>{"/usr/bin/oscdump", "-L", "10009"},
                                                 progtest::Files(folder.PathOf("oscdump")));
      // A copy, because the two variables added below are meant for the bridge alone.
      auto env = peers;
      env["DEVICEPRESET_GRPC_SERVER_URL"] = "127.0.0.1:" + std::to_string(vault_port);
      env["OSCBRIDGE_STANDIN_LOG"] = folder.PathOf("standins.log");
      bridge = std::make_unique<progtest::Program>(
          OSCBRIDGE_BINARY,
          std::vector<std::string>{"-verbose", "-amplifier", folder.PathOf("conf/amplifier.json"), "-scheme",
                                   kSource + "/testkit/simhal/fixtures/scheme.json", "-timedatectl",
                                   kSource + "/oscbridge/devstack/timedatectl", "-reboot",
                                   kSource + "/oscbridge/devstack/umount-and-reboot.sh"},
          progtest::Files(folder.PathOf("oscbridge")), env);
      // A UDP port cannot be probed by connecting, so the log line tells when OSC is served, and a
      // connection tells it for HTTP. Neither port is given on the command line: 10007 and 10008
      // are the bridge's own defaults.
      if (!bridge->WaitForErr("Start listening on 0.0.0.0:10007", 20s) || !progtest::WaitForPort(10008, 20s)) {
        throw std::runtime_error("oscbridge does not serve: " + bridge->Err());
      }
    }
    progtest::TempFolder folder;
    std::unique_ptr<simhal::SimHal> hal;
    fakegrpc::FakeServer fake;
    standins::Tuneplay player;
    std::unique_ptr<progtest::Program> vault;
    std::unique_ptr<progtest::Program> dump;
    std::unique_ptr<progtest::Program> bridge;
  };

  // oscsend <address> <types> <values...> to the bridge.
  static void Send(std::vector<std::string> message) {
    std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", "10007"};
    argv.insert(argv.end(), message.begin(), message.end());
    auto ran = basekit::Run(argv);
    // ASSERT leaves only this function, so a test whose message could not be sent still runs on
    // and fails at its later checks too.
    ASSERT_TRUE(ran && ran->Status()) << basekit::Join(argv, " ");
  }

  // The replies oscdump printed since the last look, without their time tags.
  static std::vector<std::string> Replies() {
    // oscdump's output is read whole on each call, and "seen" marks how many of its lines were
    // already handed out. With "a\nb\nc" this call takes a and b and sets seen to 2. The
    // unfinished c is read once its newline has come.
    std::vector<std::string> replies;
    const auto lines = basekit::Split(device->dump->Out(), "\n");
    // The last element is the line still being written, or empty.
    for (std::size_t i = seen; i + 1 < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      // Cuts through the first space, where the time tag ends. In a line without a space, find
      // gives npos, npos + 1 wraps to 0 and the line stays whole.
      replies.push_back(lines[i].substr(lines[i].find(' ') + 1));
    }
    seen = lines.size() > 0 ? lines.size() - 1 : 0;
    return replies;
  }

  // Every reply up to the reply to /system/model, which always comes: since the bridge handles one
  // message at a time and replies from that one task, whatever an earlier message replied is there.
  // It is sent again every half second, in case one waited past the deadline behind a slow handler;
  // its replies are left out.
  static std::vector<std::string> RepliesUntilNow() {
    // The text exactly as oscdump prints it. The model comes from the amplifier.json written by
    // the stack, so the two must change together.
    const std::string sentinel = "/system/model s \"VT-4\"";
    std::vector<std::string> replies;
    bool ended = false;
    // Forty rounds of half a second put the limit at about 20 seconds.
    for (int round = 0; round < 40 && !ended; ++round) {
      Send({"/system/model"});
      ended = WaitUntil(
          [&] {
            // The whole batch is gone through even after the sentinel is found, since Replies has
            // already marked those lines as seen and would not return them again.
            bool got = false;
            for (auto& reply : Replies()) {
              if (reply == sentinel) {
                got = true;
              } else {
                replies.push_back(reply);
              }
            }
            return got;
          },
          500ms);
    }
    EXPECT_TRUE(ended) << "no reply to /system/model; got " << basekit::Join(replies, " | ");
    return replies;
  }

  static std::string StandIns() { return basekit::ReadFile(device->folder.PathOf("standins.log")).value_or(""); }

  static Stack* device;
  // Lives as long as the stack and is not reset between tests, because oscdump's output only
  // grows. A test should collect the replies it causes, or the next test will find them among its
  // own.
  static std::size_t seen;
};
Device::Stack* Device::device = nullptr;
std::size_t Device::seen = 0;

// Seven messages bring five replies, in the order sent. The volume 150 is held at 100 and the gain
// 3.26 is rounded to 3.5. AES mode 4 is refused before it reaches the board, and so is the NaN
// frequency.
TEST_F(Device, EachRouteReachesItsPeerAndRepliesByBroadcast) {
  Send({"/player/volume", "i", "150"});
  Send({"/micro/aes", "i", "4"});
  Send({"/micro/led", "i", "5"});
  Send({"/bluetooth/alias", "s", "amp"});
  Send({"/network/wifi", "i", "1"});
  Send({"/dsp/OUTPUT/CHL001/VOLUME01/GAIN", "f", "3.26"});
  Send({"/dsp/OUTPUT/CHL001/FILTER01/FREQ", "d", "nan"});
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/player/volume i 100", "/micro/led i 5", "/bluetooth/alias s \"amp\"",
                                             "/network/wifi T #T", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN f 3.500000"));
  EXPECT_EQ(device->player.Snapshot().volume, 100);
  EXPECT_EQ(device->hal->CallCount("SetAES"), 0);
  // The LED is replied as the 5 that came in, but the board is asked only for 1, on.
  EXPECT_EQ(device->hal->Calls("SetLedStatus").at(0).request, R"(Parameter: "1")");
  EXPECT_EQ(device->fake.CallCount("/btwarden.BTWarden/SetAlias"), 1);
  EXPECT_EQ(device->fake.Requests<netkeeper::TechnologyName>("/netkeeper.TechnologyManager/Enable").at(0).name(), "WiFi");
  EXPECT_EQ(device->hal->Calls("SetValue").size(), 1u);  // the NaN FREQ reached nothing
}

TEST_F(Device, PresetsAreCreatedAndRecalledInThePresetService) {
  // One at a time: a preset's snapshot and its application take the preset service a while.
  Send({"/preset/create", "s", "A"});
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/preset/create s \"A\""));
  // Three arguments go in, but the reply names only the preset.
  Send({"/preset/recall", "sis", "A", "3", "WIFI"});
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/preset/recall s \"A\""));
  // Recalling an unknown preset gives no reply.
  Send({"/preset/recall", "s", "Nope"});
  EXPECT_THAT(RepliesUntilNow(), IsEmpty());
  const auto presets = basekit::Walk(device->folder.PathOf("presets"), "*.json");
  ASSERT_TRUE(presets);
  // Only the create wrote a file. Neither the recall of A nor the failed one left another.
  EXPECT_EQ(presets->size(), 1u);
}

// One message with a star gives one write and one reply per channel, in channel order. The integer
// 1 comes back as a float.
TEST_F(Device, AWildcardWriteMutesEveryOutputChannelWithOneReplyEach) {
  Send({"/dsp/OUTPUT/*/MUTE01/ON_OFF", "i", "1"});
  EXPECT_THAT(RepliesUntilNow(),
              ElementsAre("/dsp/OUTPUT/CHL001/MUTE01/ON_OFF f 1.000000", "/dsp/OUTPUT/CHL002/MUTE01/ON_OFF f 1.000000",
                          "/dsp/OUTPUT/CHL003/MUTE01/ON_OFF f 1.000000", "/dsp/OUTPUT/CHL004/MUTE01/ON_OFF f 1.000000"));
  for (const char* channel : {"CHL001", "CHL002", "CHL003", "CHL004"}) {
    // The fallback of 0 makes a channel that was never written count as not muted, and so fail.
    EXPECT_EQ(device->hal->Value("OUTPUT", channel, "MUTE01", "ON_OFF").value_or(0), 1.0f) << channel;
  }
}

// The nested bundle stands between two messages of the outer one, yet both outer messages are
// handled before it: 10, 20, then 30. The order matters, since the last value handled is the
// volume that stays.
TEST_F(Device, ABundleWithANestedBundleIsHandledOuterFirst) {
  using testing::Bytes;
  const Bytes inner = testing::BundleHeader().Element(Bytes().Str("/player/volume").Str(",i").I32(30));
  const Bytes bundle = testing::BundleHeader()
                           .Element(Bytes().Str("/player/volume").Str(",i").I32(10))
                           .Element(inner)
                           .Element(Bytes().Str("/player/volume").Str(",i").I32(20));
  SendDatagram(10007, bundle.data());
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/player/volume i 10", "/player/volume i 20", "/player/volume i 30"));
  EXPECT_EQ(device->player.Snapshot().volume, 30);
}

TEST_F(Device, MalformedDatagramsAreDroppedAndTheNextIsServed) {
  using testing::Bytes;
  // Four ways to be broken: a type tag the decoder refuses, a tag whose argument is missing, a
  // misspelled bundle header, and bytes with neither a leading slash nor a terminating zero.
  for (const Bytes& bad : {Bytes().Str("/player/volume").Str(",c").I32('x'), Bytes().Str("/player/volume").Str(",i"),
                           Bytes().Str("#bundlx").I64(1), Bytes().Raw("garbage!")}) {
    SendDatagram(10007, bad.data());
  }
  // The valid message shows that the bridge still serves, and being the only reply it shows that
  // none of the four got one.
  Send({"/player/volume", "i", "42"});
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/player/volume i 42"));
  // The text stops at the colon because the sender's port differs from socket to socket.
  EXPECT_THAT(device->bridge->Err(), HasSubstr("Dropping datagram from 127.0.0.1:"));
}

// The first write keeps the bridge busy for 600 ms while the other two wait in the queue, so by
// their turn the deadline has passed and they are dropped unhandled. This needs the bridge's
// default timeout to be shorter than the delay.
TEST_F(Device, MessagesThatWaitBehindASlowPeerAreDroppedWithAWarning) {
  device->hal->Delay("SetValue", 600ms);
  using testing::Bytes;
  for (const char* gain : {"-1", "-2", "-3"}) {
    // Sent from sockets directly, so the three arrive almost together. Send would run a program
    // for each.
    SendDatagram(10007, Bytes().Str("/dsp/INPUT/CHL001/VOLUME01/GAIN").Str(",f").F32(std::stof(gain)).data());
  }
  const auto skipped = [] {
    const std::string err = device->bridge->Err();
    std::size_t n = 0;
    for (auto at = err.find("[WARNING] Skipping message, deadline exceeded by"); at != std::string::npos;
         at = err.find("[WARNING] Skipping message, deadline exceeded by", at + 1)) {
      ++n;
    }
    return n;
  };
  // The bridge's log spans the whole suite, so only the increase counts: two of the three
  // messages.
  const std::size_t before = skipped();
  EXPECT_TRUE(WaitUntil([&] { return skipped() == before + 2; })) << device->bridge->Err();
  // The board is shared, so the delay is taken back before it can slow the tests that follow.
  device->hal->Delay("SetValue", 0ms);
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/dsp/INPUT/CHL001/VOLUME01/GAIN f -1.000000"));
}

// The failure is armed for one call, and the integer message uses it up. Had the message with the
// tag T reached the peer, it would have succeeded and replied, so the single call and the silence
// show that this route wants a number.
TEST_F(Device, AFailingPeerGetsNoReply) {
  device->fake.FailOnce("/btwarden.BTWarden/PowerOn", grpc::StatusCode::UNAVAILABLE, "adapter gone");
  Send({"/bluetooth/power", "i", "1"});
  Send({"/bluetooth/power", "T"});
  EXPECT_THAT(RepliesUntilNow(), IsEmpty());
  EXPECT_EQ(device->fake.CallCount("/btwarden.BTWarden/PowerOn"), 1);
}

// A zone that starts with a dash would be read by timedatectl as an option. It is refused before
// the program runs, so the log holds no line for it.
TEST_F(Device, TimeZoneAndRebootRunTheirProgramsWithoutReply) {
  Send({"/system/timezone", "s", "-bad"});
  Send({"/system/timezone", "s", "Europe/Berlin"});
  Send({"/system/reboot"});
  EXPECT_THAT(RepliesUntilNow(), IsEmpty());
  // The programs run apart from the dispatch, so the reboot's line may come after the last reply.
  const std::string expected = "timedatectl set-timezone Europe/Berlin\numount-and-reboot.sh \n";
  // The whole log is compared, so a further program run, or the two in the other order, would
  // fail. The space after the script's name is part of its line and shows that it got no
  // arguments.
  EXPECT_TRUE(WaitUntil([&] { return StandIns() == expected; })) << StandIns();
}

TEST_F(Device, HttpCarriesOneMessageAndAnswersAtOnce) {
  struct Case {
    std::vector<std::string> curl;  // after the URL
    std::string url;
    std::string expected;  // the status, then the CORS header when asked for
  };
  const std::string osc = "http://127.0.0.1:10008/osc";
  // The body is thrown away, while the headers go to standard output with the status code after
  // them. A check of the status therefore looks at the end of the text, and a check of a header
  // looks inside it.
  const auto status = [](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-D", "-", "-w", "%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = basekit::Run(argv);
    return ran ? ran->out : std::string("curl did not run");
  };
  std::string answer = status({"-X", "POST", "-d", R"({"address": "/player/volume", "arguments": [64]})", osc});
  EXPECT_THAT(answer, ::testing::EndsWith("200"));
  // A GET is not served on this path, but even the 404 carries the CORS headers, so a page from
  // another origin can read the answer.
  answer = status({"-H", "Origin: http://panel", osc});
  EXPECT_THAT(answer, ::testing::EndsWith("404"));
  EXPECT_THAT(answer, HasSubstr("Access-Control-Allow-Origin: http://panel"));
  EXPECT_THAT(answer, HasSubstr("Access-Control-Allow-Methods: POST, GET, OPTIONS, PUT, DELETE"));
  EXPECT_THAT(status({"-X", "OPTIONS", osc}), ::testing::EndsWith("200"));
  // An empty object is a message with an empty address. It matches no route, but the 200 tells
  // only that the body was read as a message.
  EXPECT_THAT(status({"-X", "POST", "-d", "{}", osc}), ::testing::EndsWith("200"));
  EXPECT_THAT(status({"-X", "POST", "-d", "not json", osc}), ::testing::EndsWith("500"));
  EXPECT_THAT(status({"-X", "POST", "-d", "{}", "http://127.0.0.1:10008/other"}), ::testing::EndsWith("404"));
  // The leading spaces are valid JSON, so this body of 70002 bytes is refused for its size alone.
  EXPECT_THAT(status({"-X", "POST", "-d", std::string(70000, ' ') + "{}", osc}), ::testing::EndsWith("413"));
  // The result of a message sent by HTTP is broadcast like any other, and of all these requests
  // only the first caused one.
  EXPECT_THAT(RepliesUntilNow(), ElementsAre("/player/volume i 64"));
}

// The namespace itself: without the route a broadcast cannot go; every reply above went with it.
TEST_F(Device, WithoutTheDefaultRouteABroadcastIsUnreachable) {
  ASSERT_TRUE(RouteThroughLoopback(false));
  // EXPECT rather than ASSERT, so that a failure here still goes on to the line that puts the
  // route back.
  EXPECT_EQ(BroadcastErrno(10009), ENETUNREACH);
  ASSERT_TRUE(RouteThroughLoopback(true));
  EXPECT_EQ(BroadcastErrno(10009), 0);
}

// The start: its checks and fatal texts, in the order they are made.
TEST(Start, BadValuesEndItWithTheirText) {
  progtest::TempFolder folder("oscbridge_start");
  folder.Put("amplifier.json", R"({"serial": "SN-1"})");
  folder.Put("typed.json", R"({"serial": 42})");
  const std::string scheme = kSource + "/testkit/simhal/fixtures/scheme.json";
  // Valid values for each start, with port 0 so that the kernel would choose free ports. A case
  // then has to name only the flag it spoils.
  const std::vector<std::string> files = {"-amplifier", folder.PathOf("amplifier.json"), "-scheme", scheme,
                                          "-oscPort", "0", "-httpPort", "0"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;  // in standard error, or standard output for -v
  };
  // Flags that cannot be parsed end with 2, and values that fail a check end with 1. A missing
  // scheme and a wrongly typed amplifier file share a prefix, because both are read while the
  // dispatcher is created.
  const std::vector<Case> cases = {
      {{"-v"}, 0, "1.3.0\n"},
      {{"-timeout", "49"}, 1, "[FATAL] Invalid timeout 49, should be in range [50, 2000] milliseconds"},
      {{"-oscPort", "70000"}, 1, "[FATAL] Port 70000 is invalid, must be between 0 and 65535"},
      {{"-address", "::1"}, 1, "[FATAL] Address ::1 is not a valid IPv4 address"},
      {{"-scheme", folder.PathOf("missing.json")}, 1, "[FATAL] Cannot create OSC dispatcher : open "},
      {{"-amplifier", folder.PathOf("typed.json")}, 1,
       "[FATAL] Cannot create OSC dispatcher : json: cannot unmarshal number into field serial of type string"},
      {{"-nope"}, 2, "flag provided but not defined: -nope"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = files;
    // The case's flags follow the common ones, and for a repeated flag the later one counts:
    // "-oscPort 70000" overrides the 0 before it.
    args.insert(args.end(), c.args.begin(), c.args.end());
    progtest::Program run(OSCBRIDGE_BINARY, args, progtest::NextRunFiles(folder.PathOf("")));
    EXPECT_EQ(run.Wait(20s), c.status) << c.args[0];
    EXPECT_THAT(c.args[0] == "-v" ? run.Out() : run.Err(), HasSubstr(c.text)) << c.args[0];
    // The options are logged before they are checked, so a fatal start still shows them. -v and an
    // unknown flag end earlier and are left out.
    if (c.status == 1) {
      EXPECT_THAT(run.Err(), HasSubstr("[INFO] Verbose : false")) << c.args[0];
    }
  }
}

// What oscsend encodes, our decoder reads; the tags we refuse fail the datagram.
TEST(OscsendEncodings, EveryTagOscsendWritesIsDecodedOrRefused) {
  progtest::TempFolder folder("oscbridge_oscsend");
  const auto encode = [&](std::vector<std::string> message) {
    std::vector<std::string> argv = {"/usr/bin/oscsend", "file://" + folder.PathOf("packet.osc")};
    argv.insert(argv.end(), message.begin(), message.end());
    // Without this a failed oscsend would leave the previous packet to be decoded as if it were
    // the new one.
    std::filesystem::remove(folder.PathOf("packet.osc"));
    auto ran = basekit::Run(argv);
    EXPECT_TRUE(ran && ran->Status());
    const std::string bytes = basekit::ReadFile(folder.PathOf("packet.osc")).value_or("");
    return DecodePacket(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  // Eight tags but only five values, since T, F and N carry their meaning in the tag itself.
  // 4294967297 is 2^32 + 1, so a decoder that kept only 32 bits would give 1.
  auto decoded = encode({"/all", "ihfdsTFN", "-5", "4294967297", "1.5", "-2.25", "text"});
  ASSERT_TRUE(decoded) << decoded.error().Text();
  EXPECT_EQ(decoded->at(0), (Message{"/all", {std::int32_t{-5}, std::int64_t{4294967297LL}, 1.5f, -2.25,
                                              std::string("text"), true, false, Nil{}}}));
  // Symbol, character, MIDI and infinitum are valid OSC tags that oscsend writes, but they have no
  // place in a Message, so the whole packet is refused.
  for (const auto& refused : std::vector<std::vector<std::string>>{
           {"/x", "S", "sym"}, {"/x", "c", "a"}, {"/x", "m", "01020304"}, {"/x", "I"}}) {
    EXPECT_FALSE(encode(refused)) << refused[1];
  }
}

}  // namespace
}  // namespace oscbridge

