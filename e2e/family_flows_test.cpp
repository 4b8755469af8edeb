// The programs of the system acting on one amplifier together, each flow driven from outside only as
// a user or a peer drives it: an OSC desk (oscsend, oscdump), a browser on the gateway's HTTP routes
// and websockets, the scheduler's scenes. What reached the hardware is read in the call log of the
// hardware daemon's stand-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/process.h"
#include "browser.h"
#include "http_client.h"
#include "portal.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "alsatest/alsatest.h"
#include "progtest/temp_folder.h"
#include "stack.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using serpiogate::testing::HttpClient;
using serpiogate::testing::HttpResponse;

constexpr int kGateway = 8080;

// Counts the places where `text` occurs in `in`.
std::size_t Count(const std::string& in, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) ++count;
  return count;
}

// Polls `condition` every 20 ms until it holds or `limit` has passed.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class FamilyFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Stack::Start();
    ASSERT_TRUE(started) << started.error().Text();
    stack_ = std::move(*started);
  }

  void TearDown() override {
    if (HasFailure() && stack_) {
      for (const char* name : {"simpeers", "serpiogate", "oscbridge", "timetabler", "netkeeper", "btwarden", "peerscout",
                               "keyactor", "buspeers"})
        std::cerr << "--- " << name << ".log\n" << stack_->Log(name) << "\n";
    }
    stack_.reset();
  }

  HttpResponse Call(std::string_view method, std::string_view target, std::string_view body = {}) {
    auto client = HttpClient::Connect(kGateway);
    EXPECT_TRUE(client) << client.error().Text();
    if (!client) return {};
    auto answer = client->Request(method, target, body, {{"Content-Type", "application/json"}});
    EXPECT_TRUE(answer) << answer.error().Text();
    return answer ? *answer : HttpResponse{};
  }

  std::string HalCalls() {
    auto text = basekit::ReadFile(stack_->root() + "/logs/simhal-calls.jsonl");
    return text ? *text : std::string();
  }

  // A browser on one of the gateway's websockets, once the gateway has registered it (so that it
  // misses nothing sent after this returns).
  std::unique_ptr<Browser> OpenBrowser(const std::string& path) {
    const std::size_t registered = Count(stack_->Log("serpiogate"), "Register client : ");
    auto browser = std::make_unique<Browser>(kGateway, path);
    EXPECT_TRUE(browser->Connected()) << path;
    EXPECT_TRUE(Eventually([&] { return Count(stack_->Log("serpiogate"), "Register client : ") > registered; }))
        << "the gateway did not register the browser on " << path;
    return browser;
  }

  // oscsend to the OSC bridge, as a desk sends.
  static void OscSend(std::vector<std::string> message) {
    std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", "10007"};
    argv.insert(argv.end(), message.begin(), message.end());
    auto ran = basekit::Run(argv);
    ASSERT_TRUE(ran && ran->Status()) << message[0];
  }

  // The stack's system bus, which buspeers runs and prints.
  std::string SystemBus() {
    const std::string log = stack_->Log("buspeers");
    const std::string prefix = "buspeers: bus ";
    const auto at = log.find(prefix);
    if (at == std::string::npos) return {};
    return log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size());
  }

  std::unique_ptr<Stack> stack_;
};

// An OSC desk sets a gain: the bridge writes it to the hardware, answers the desk, the gateway reads
// it back, and browsers on the notification and meter websockets see the change and the readings.
TEST_F(FamilyFlow, AnOscDeskSetsADspGain) {
  auto notifications = OpenBrowser("/system/ws/notification");
  auto meters = OpenBrowser("/dsp/ws/autosend");
  progtest::Program dump({"/usr/bin/oscdump", "-L", "10009"}, progtest::Files(stack_->root() + "/logs/oscdump"));
  ASSERT_TRUE(dump.Started()) << dump.StartError();

  // The first datagram may come before oscdump listens: the desk sends again until it is answered.
  const std::string reply = "/dsp/OUTPUT/CHL001/VOLUME01/GAIN f -6.500000";
  bool answered = false;
  for (int round = 0; round < 20 && !answered; ++round) {
    OscSend({"/dsp/OUTPUT/CHL001/VOLUME01/GAIN", "f", "-6.5"});
    answered = Eventually([&] { return dump.Out().find(reply) != std::string::npos; }, 500ms);
  }
  EXPECT_TRUE(answered) << "oscdump printed: " << dump.Out();

  EXPECT_NE(HalCalls().find(R"(Channel: \"CHL001\" Block: \"VOLUME01\" Parameter: \"GAIN\" Value: \"-6.500000\")"),
            std::string::npos);
  const HttpResponse get = Call("GET", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN");
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_NE(get.body.find("-6.5"), std::string::npos) << get.body;

  EXPECT_TRUE(notifications->WaitFor([](const std::string& m) {
    return m.find(R"("MessageType":"dsp")") != std::string::npos && m.find("OUTPUT.CHL001.VOLUME01") != std::string::npos &&
           m.find("-6.500000") != std::string::npos;
  })) << "the notification browser saw none of the gain";
  EXPECT_TRUE(meters->WaitFor([](const std::string& m) { return m.find(R"("Table":)") != std::string::npos; }))
      << "the meter browser saw no reading";
}

// A scene of the scheduler, every second the mute of every output, reaches the hardware through the
// OSC bridge; removed through the gateway, it sends nothing more.
TEST_F(FamilyFlow, ASceneMutesEveryOutputUntilItIsRemoved) {
  ASSERT_EQ(Call("POST", "/timetabler", R"({"Name":"scene","Every":1,"What":"second","Enabled":true})").status, 200);
  const HttpResponse task = Call("POST", "/timetabler/task",
                                 R"({"Story":"scene","At":"00:00","Enabled":true,"Hosts":["127.0.0.1"],)"
                                 R"("Action":{"Address":"/dsp/OUTPUT/*/MUTE01/ON_OFF","Parameters":["1"]}})");
  ASSERT_EQ(task.status, 200) << task.body;

  auto muted = [&](const std::string& channel) {
    return HalCalls().find(R"(Section: \"OUTPUT\" Channel: \")" + channel +
                           R"(\" Block: \"MUTE01\" Parameter: \"ON_OFF\")") != std::string::npos;
  };
  for (const char* channel : {"CHL001", "CHL002", "CHL003", "CHL004"})
    EXPECT_TRUE(Eventually([&] { return muted(channel); })) << channel << " was not muted";
  const HttpResponse mute = Call("GET", "/dsp/OUTPUT/CHL004/MUTE01/ON_OFF");
  EXPECT_NE(mute.body.find('1'), std::string::npos) << mute.body;

  ASSERT_EQ(Call("DELETE", "/timetabler?name=scene").status, 200);
  const HttpResponse list = Call("GET", "/timetabler");
  EXPECT_EQ(list.body.find("scene"), std::string::npos) << list.body;
  // A run already on its way may still land; after that the count stays.
  std::this_thread::sleep_for(1500ms);
  const std::size_t after_removal = Count(HalCalls(), R"(Parameter: \"ON_OFF\")");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Count(HalCalls(), R"(Parameter: \"ON_OFF\")"), after_removal);
}

// An IPv4 setting made through the gateway reaches connmand (asked over the stack's system bus, as
// any of its clients asks it), and the browser on the network websocket sees the service change.
TEST_F(FamilyFlow, AnIpv4SettingReachesConnmand) {
  const HttpResponse listed = Call("GET", "/network/services");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const auto services = nlohmann::json::parse(listed.body)["services"];
  ASSERT_FALSE(services.empty()) << listed.body;
  const std::string id = services[0]["id"];
  auto browser = OpenBrowser("/network/ws/services");

  const HttpResponse set = Call("PUT", "/network/services/config/ipv4/" + id,
                                R"({"method":"manual","address":"10.250.9.5","netmask":"255.255.255.0","gateway":"10.250.9.1"})");
  ASSERT_EQ(set.status, 200) << set.body;

  const std::string bus = SystemBus();
  ASSERT_FALSE(bus.empty());
  EXPECT_TRUE(Eventually([&] {
    auto reply = basekit::Run({"/usr/bin/dbus-send", "--bus=" + bus, "--print-reply", "--dest=net.connman",
                               "/net/connman/service/" + id, "net.connman.Service.GetProperties"});
    return reply && reply->Status() && reply->out.find("10.250.9.5") != std::string::npos;
  })) << "connmand does not hold the address";
  EXPECT_TRUE(browser->WaitFor([](const std::string& m) { return m.find("10.250.9.5") != std::string::npos; }))
      << "the network browser saw no change";
}

// The Bluetooth alias set through the gateway reaches the BlueZ mock; the browser's "adapterchange"
// event carries the new alias with the pairing PIN left empty.
TEST_F(FamilyFlow, ABluetoothAliasReachesBluez) {
  auto browser = OpenBrowser("/bluetooth/ws/notification");
  const HttpResponse set = Call("PUT", "/v2/bluetooth/adapter", R"({"Alias":"StageLeft"})");
  ASSERT_EQ(set.status, 200) << set.body;

  const std::string bus = SystemBus();
  ASSERT_FALSE(bus.empty());
  auto alias = basekit::Run({"/usr/bin/dbus-send", "--bus=" + bus, "--print-reply", "--dest=org.bluez", "/org/bluez/hci0",
                             "org.freedesktop.DBus.Properties.Get", "string:org.bluez.Adapter1", "string:Alias"});
  ASSERT_TRUE(alias && alias->Status());
  EXPECT_NE(alias->out.find(R"("StageLeft")"), std::string::npos) << alias->out;

  nlohmann::json adapter;
  EXPECT_TRUE(browser->WaitFor([&](const std::string& m) {
    const auto event = nlohmann::json::parse(m, nullptr, false);
    if (!event.is_object() || event.value("MessageType", "") != "adapterchange") return false;
    adapter = nlohmann::json::parse(event.value("Content", ""), nullptr, false);
    return adapter.is_object() && adapter.value("Alias", "") == "StageLeft";
  })) << "no adapterchange with the alias";
  EXPECT_EQ(adapter.value("Password", "missing"), "");
}

// The other amplifiers that the Avahi pair publishes appear, once the discovery service has bound
// to Avahi, on the discovery websocket and in GET /discovery.
TEST_F(FamilyFlow, AnotherAmplifierOnTheNetworkIsDiscovered) {
  auto browser = OpenBrowser("/discovery/ws/discovered");
  // The discovery service binds to Avahi 20 s after it starts.
  EXPECT_TRUE(browser->WaitFor([](const std::string& m) { return m.find("amp-1.local") != std::string::npos; }, 60s))
      << "the discovery browser saw no amplifier";
  const HttpResponse listed = Call("GET", "/discovery");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const auto devices = nlohmann::json::parse(listed.body)["Devices"];
  std::map<std::string, nlohmann::json> by_host;
  for (const auto& device : devices) by_host[device["Hostname"]] = device;
  ASSERT_TRUE(by_host.contains("amp-1.local")) << listed.body;
  EXPECT_EQ(by_host["amp-1.local"]["Ip"], "10.250.0.11");
  EXPECT_EQ(by_host["amp-1.local"]["InChannels"], 8);
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/discovery").body.find("amp-2.local") != std::string::npos; }));
}

// A volume key of the USB remote, read by keyactor from its receiver (a FIFO here), steps the DSP
// volume group in the hardware daemon's stand-in while it is held.
TEST_F(FamilyFlow, ARemoteKeyStepsTheVolumeGroup) {
  ASSERT_EQ(Call("PUT", "/keyactor", R"({"Type":1,"Offset":2})").status, 200);
  ASSERT_EQ(Call("PUT", "/keyactor/group", R"({"Section":"OUTPUT","Channel":"CHL002","Block":"VOLUME01"})").status, 200);

  const std::string usb = stack_->root() + "/dev/usb";
  ASSERT_EQ(::mkdir(usb.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((usb + "/hiddev0").c_str(), 0600), 0);
  const int receiver = ::open((usb + "/hiddev0").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(receiver, 0);
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/keyactor/dongle").body == R"({"Value":true})"; }))
      << "keyactor did not see the receiver";

  // Volume down: the Consumer page's null usage, then the key (usage, value as little-endian words).
  const std::string press("\x00\x00\x0c\x00\x00\x00\x00\x00\xea\x00\x0c\x00\x01\x00\x00\x00", 16);
  const std::string release("\xea\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x01\x00\x00\x00", 16);
  ASSERT_EQ(::write(receiver, press.data(), press.size()), 16);
  const std::string step = R"(Channel: \"CHL002\" Block: \"VOLUME01\" Parameter: \"GAIN\" Value: \"-2.000000\")";
  EXPECT_TRUE(Eventually([&] { return HalCalls().find(step) != std::string::npos; })) << "no step of the group";
  ASSERT_EQ(::write(receiver, release.data(), release.size()), 16);
  ::close(receiver);

  const HttpResponse gain = Call("GET", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN");
  ASSERT_EQ(gain.status, 200) << gain.body;
  EXPECT_LT(std::stof(nlohmann::json::parse(gain.body)["Result"].get<std::string>()), -1.0f) << gain.body;
  // The other channels are not in the group.
  EXPECT_EQ(HalCalls().find(R"(Channel: \"CHL001\" Block: \"VOLUME01\" Parameter: \"GAIN\" Value:)"), std::string::npos);
}

// The stack whose NDI playback device records what it plays, into the test's own folder.
class FamilyNdiFlow : public FamilyFlow {
 protected:
  void SetUp() override {
    ::setenv("DEVSTACK_NDI_PLAYBACK_RECORD", played_path_.c_str(), 1);
    FamilyFlow::SetUp();
  }
  std::vector<std::int32_t> Played() { return alsatest::ReadRecord(played_path_); }

  progtest::TempFolder folder_{"family_ndi"};
  std::string played_path_ = folder_.PathOf("played");
};

// A second streamer on the network publishes its capture: the gateway lists the new source, connects
// the stack's streamer to it, and the capture's ramp plays on the stack's playback device with no
// frame lost or repeated.
TEST_F(FamilyNdiFlow, ASecondStreamerIsListedConnectedAndHeardWithoutAGap) {
  auto sources = [&] {
    const HttpResponse status = Call("GET", "/ndi");
    return status.status == 200 ? nlohmann::json::parse(status.body)["AvailableSources"] : nlohmann::json::array();
  };
  std::set<std::string> before;
  for (const auto& source : sources()) before.insert(source["Ip"].get<std::string>());

  const std::string root = stack_->root();
  const progtest::Program::Env env = {{"LOOPNDI_REGISTRY", root + "/loopndi"}, {"ALSA_CONFIG_PATH", root + "/alsa.conf"}};
  progtest::Program second(VANTREL_BINARY_DIR "/ndi-relay/ndi-relay",
                           {"-p", std::to_string(progtest::FreePort()), "-file_path", folder_.PathOf("second.txt"),
                            "-input_channels", "2", "-input_device_name", "capture", "-output_device_name", ""},
                           progtest::Files(folder_.PathOf("second")), env);
  ASSERT_TRUE(second.Started()) << second.StartError();
  std::string id;
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& source : sources())
          if (source["Name"] == "Vantrel NDI stream" && !before.contains(source["Ip"].get<std::string>()))
            id = source["Id"];
        return !id.empty();
      },
      30s))
      << "the gateway does not list the second streamer";

  const HttpResponse connect = Call("PUT", "/ndi/connect", R"({"Value":")" + id + R"("})");
  ASSERT_EQ(connect.status, 200) << connect.body;
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/ndi").body.find(R"("Connected":true)") != std::string::npos; }));

  // Three seconds of stereo; past the first second the ramp of channel 1 (the frame number in its low
  // 20 bits) runs on frame by frame, with silence at most before it starts.
  ASSERT_TRUE(Eventually([&] { return Played().size() >= 2 * 48000 * 3; }, 30s)) << "nothing played";
  const std::vector<std::int32_t> played = Played();
  std::vector<std::int64_t> frames;
  for (std::size_t f = 48000; 2 * f + 1 < played.size(); ++f)
    if (played[2 * f + 1] != 0) frames.push_back(played[2 * f + 1] & 0xFFFFF);
  ASSERT_GT(frames.size(), 48000u) << "the capture is not heard";
  for (std::size_t i = 1; i < frames.size(); ++i)
    ASSERT_EQ(frames[i], (frames[i - 1] + 1) & 0xFFFFF) << "a gap after " << i << " frames heard";
}

// The cloud portal, through the broker of the cloud's stand-in, asks the device to apply a preset
// stored on it: cloudlink has presetvault apply it, the browser sees the apply's progress, and the
// next state report tells the portal that the command is done.
TEST_F(FamilyFlow, TheCloudPortalAppliesADevicePreset) {
  const HttpResponse saved = Call("POST", "/v2/device-preset/save/1", R"({"Name":"show"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/cloud/connection").body == R"({"Value":true})"; }, 30s))
      << "cloudlink did not connect to the broker";
  auto browser = OpenBrowser("/system/ws/notification");

  Portal portal(stack_->root() + "/cloud", 8883);
  ASSERT_EQ(portal.error(), "");
  const std::string shadow = "devices/vantrel-device/shadow";
  ASSERT_TRUE(portal.Subscribe(shadow + "/update")) << "the broker did not take the portal's subscription";
  ASSERT_TRUE(portal.Publish(shadow + "/update/accepted",
                             R"({"state":{"desired":{"commands":{"apply-device-preset":{"parms":["show"]}}}}})"));

  EXPECT_TRUE(browser->WaitFor([](const std::string& m) {
    return m.find("TaskProgress") != std::string::npos && m.find("DevicePresetLoading") != std::string::npos;
  }, 30s)) << "the browser saw no progress of the apply";
  EXPECT_TRUE(portal.WaitFor([](const std::string& payload) {
    const auto report = nlohmann::json::parse(payload, nullptr, false);
    const auto* state = report.is_object() && report.contains("state") ? &report["state"] : nullptr;
    if (state == nullptr || !state->contains("reported")) return false;
    const auto& reported = (*state)["reported"];
    return reported.contains("commands") && reported["commands"].contains("apply-device-preset") &&
           reported["commands"]["apply-device-preset"].value("retval", 0) == 100;
  }, 60s)) << "no state report with the command done";
}

// A first boot: fw_prime_tool turns the stack's simulated board into an amplifier (the
// microcontroller flashed through the simulated STM32 bootloader, the DSP programmed, the firmware
// state sections written), then boardctl and nvdump read the board back. As on the board, the tool
// needs root (here for the mount namespace that puts the board's /sys and /etc/vantrel in place).
TEST_F(FamilyFlow, AFirstBootPrimesTheBoardAndTheToolsReadItBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "fw_prime_tool's namespace needs root";
  const std::string board_log = stack_->Log("simboard");
  const std::string prefix = "simboard: serving on ";
  ASSERT_NE(board_log.find(prefix), std::string::npos) << board_log;
  const std::size_t at = board_log.find(prefix) + prefix.size();
  const std::string port = board_log.substr(at, board_log.find('\n', at) - at);

  // The machine configuration of a four-channel amplifier and one release of each firmware.
  progtest::TempFolder folder("family_first_boot");
  const std::string fixtures = VANTREL_SOURCE_DIR "/fw_prime_tool/tests/fixtures/";
  folder.Put("models.json", basekit::ReadFile(fixtures + "models.json").value());
  folder.Put("configs/simamp-4.json", basekit::ReadFile(fixtures + "simamp-4.json").value());
  std::mt19937 random(7);
  auto bytes = [&](std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
  };
  folder.Put("micro/simmcu-1.2.0.bin", bytes(2500));
  folder.Put("dsp/simdsp4-2.0.0.boot", bytes(300));
  folder.Put("dsp/simdsp4-2.0.0.prm", bytes(150));
  const std::string scheme = basekit::ReadFile(VANTREL_SOURCE_DIR "/testkit/simboard/fixtures/scheme-4x4.json").value();
  folder.Put("dsp/simdsp4-2.0.0.json", scheme);

  const std::string root = stack_->root();
  auto primed = basekit::Run(
      {VANTREL_BINARY_DIR "/fw_prime_tool/fw_prime_sysroot_run", root + "/board", root + "/etc",
       VANTREL_BINARY_DIR "/fw_prime_tool/fw_prime_tool", "-port", port, "-mod", folder.PathOf("models.json"), "-modPath",
       folder.PathOf("configs"), "-microFolder", folder.PathOf("micro"), "-dspFolder", folder.PathOf("dsp"), "-cfg",
       "simamp-4", "-sn", "SN00000042", "-writeConfig", "-timeout", "20"},
      {.time_limit = 180s});
  ASSERT_TRUE(primed);
  ASSERT_TRUE(primed->Status()) << primed->err;
  EXPECT_NE(primed->err.find("[INFO] firmware programming ended in "), std::string::npos) << primed->err;

  // The firmware state sections and the scheme in use, where the daemons read them.
  const auto micro = nlohmann::json::parse(basekit::ReadFile(stack_->Configurations() + "/micro.json").value());
  EXPECT_EQ(micro["programmed"], true);
  EXPECT_EQ(micro["onboard-fw"], "2.1.5");
  const auto dsp = nlohmann::json::parse(basekit::ReadFile(stack_->Configurations() + "/dsp.json").value());
  EXPECT_EQ(dsp["onboard-file-name"], "SIMAMP-4");
  auto in_use = nlohmann::json::parse(basekit::ReadFile(root + "/etc/firmware/dsp/in-use.json").value());
  EXPECT_EQ(in_use["projectname"], nlohmann::json::parse(scheme)["projectname"]);

  auto control = basekit::Run({VANTREL_BINARY_DIR "/boardctl/boardctl", "-port", port, "-board", "-hardware"}, {.time_limit = 60s});
  ASSERT_TRUE(control);
  ASSERT_TRUE(control->Status()) << control->err;
  const std::string said = control->out + control->err;
  EXPECT_NE(said.find("Board revision : "), std::string::npos) << said;
  EXPECT_NE(said.find("Hardware status : OK"), std::string::npos) << said;

  // The stored record of the DSP, block by block: the gain correction the first boot wrote is there.
  folder.Put("dump/.keep", "");
  auto dumped = basekit::Run({VANTREL_BINARY_DIR "/nvdump/nvdump", "-port", port, "-scheme",
                              root + "/etc/firmware/dsp/in-use.json", "-dest", folder.PathOf("dump")},
                             {.time_limit = 120s});
  ASSERT_TRUE(dumped);
  ASSERT_TRUE(dumped->Status()) << dumped->err;
  std::string document;
  for (const auto& entry : std::filesystem::directory_iterator(folder.PathOf("dump")))
    if (entry.path().filename().string().starts_with("FRAM_DUMP_")) document = entry.path().string();
  ASSERT_FALSE(document.empty()) << dumped->err;
  const auto fram = nlohmann::json::parse(basekit::ReadFile(document).value());
  for (const char* channel : {"CHL001", "CHL002", "CHL003", "CHL004"})
    EXPECT_EQ(fram["structure"]["GAINCORRECTION"][channel]["VOLUME-1"]["parameters"]["PARAM0"]["value"], -4) << channel;
}

}  // namespace
}  // namespace e2e
