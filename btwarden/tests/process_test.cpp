// The built btwarden against BlueZ's stand-in on a private bus (adapters through BlueZ's objects),
// with the real confhub and simhal for the pairing button: the null controller before the first
// build, the pairing button through the hub, the hub down at start, the loopback listen, a stream
// client that stops reading, and the PIN in no log line and no "adapterchange".

#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "nlohmann/json.hpp"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"

namespace {

using namespace std::chrono_literals;
using dbuskit::Value;

// Runs the compiled program as a child process and checks it from outside, through its gRPC calls,
// its log output, its stored configuration and the mock adapter's D-Bus properties. The fixture
// first writes the configuration and starts the bus with its mock; a test then starts the program,
// and the hub before it where one is needed. Progress is awaited by polling log text, properties
// or the notifications a background reader collects, since the program runs on its own schedule.
// The PIN here goes into the configuration, and teardown searches the program's whole output for
// it.
const std::string kPin = "735911";
const std::string kHciconfig = std::string(VANTREL_SOURCE_DIR) + "/btwarden/devstack/hciconfig";

// Polls every 20 ms. The last call after the deadline means `pred` runs at least once, even with a
// zero limit, and a condition that turned true during the last sleep still counts. The limit does
// not interrupt a slow `pred`.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::seconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// A NotificationStream client that reads every notification into a list.
class Stream {
 public:
  // The call is opened before the thread starts, so `reader_` is set by the time the loop uses it.
  // The loop ends when `Read` returns false, on cancellation or when the server closes the stream.
  explicit Stream(std::shared_ptr<grpc::Channel> channel) : stub_(btwarden::BTWarden::NewStub(channel)) {
    reader_ = stub_->NotificationStream(&context_, btwarden::EmptyRequest());
    thread_ = std::thread([this] {
      btwarden::BluetoothNotification n;
      while (reader_->Read(&n)) {
        std::lock_guard lock(mutex_);
        got_.push_back(n);
      }
    });
  }
  ~Stream() {
    // Cancelling comes first: it makes a blocked `Read` return false. Without it the join would
    // wait for as long as the server keeps the stream open.
    context_.TryCancel();
    thread_.join();
  }
  // Returns copies taken under the lock, so a caller can walk the result while the reader thread
  // goes on appending to `got_`.
  std::vector<btwarden::BluetoothNotification> Of(const std::string& type) const {
    std::lock_guard lock(mutex_);
    std::vector<btwarden::BluetoothNotification> out;
    for (const auto& n : got_) {
      if (n.messagetype() == type) out.push_back(n);
    }
    return out;
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  std::unique_ptr<btwarden::BTWarden::Stub> stub_;
  grpc::ClientContext context_;
  std::unique_ptr<grpc::ClientReader<btwarden::BluetoothNotification>> reader_;
  mutable std::mutex mutex_;
  std::vector<btwarden::BluetoothNotification> got_;
  std::thread thread_;
};

// Holds one private bus, mock and configuration folder per test. `StartHub`, where used, must come
// before `StartBtwarden`, which passes the hub's address to the program at launch.
class BtwardenProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adjacent literals join before `+` applies, so the PIN lands between the quotes of
    // "password". All the on-boot flags are false, so an adapter that turns on later was turned on
    // by the test's own action.
    folder.Put("conf/bluetooth.json", R"({"power-on-boot":false,"alias":"amp","discoverable-on-boot":false,)"
                                      R"("pairable-on-boot":false,"password":")" + kPin +
                                          R"(","alwaysDiscoverable":false,"securePairing":true})");
    folder.Put("conf/amplifier.json", R"({"serial":"SN0000001"})");
    auto started = buspeers::PrivateBus::Start();
    ASSERT_TRUE(started) << started.error().Text();
    bus = std::move(*started);
    auto mock = buspeers::DbusMock::Bluez(*bus);
    ASSERT_TRUE(mock) << mock.error().Text();
    bluez = std::move(*mock);
    ours = bus->Connect().value();
  }

  void TearDown() override {
    // Nothing to stop when setup failed or the test never reached `StartBtwarden`.
    if (!btwarden) return;
    // Stopped before the output is read, so that lines written during shutdown are searched too.
    btwarden->Stop(SIGTERM);
    const std::string log = btwarden->Err() + btwarden->Out();
    EXPECT_EQ(log.find(kPin), std::string::npos) << "a log line holds the PIN:\n" << log;
  }

  void StartHub() {
    const int hub_port = progtest::FreePort();
    hub_address = "127.0.0.1:" + std::to_string(hub_port);
    hub = std::make_unique<progtest::Program>(
        CONFHUB_BINARY,
        std::vector<std::string>{"-http", std::to_string(hub_port), "-conf", folder.PathOf("hubconf"), "-blob",
                                 folder.PathOf("blob"), "-composite", folder.PathOf("configuration.json")},
        progtest::OneLog(folder.PathOf("confhub.log")));
    folder.Put("hubconf/.keep", "");
    ASSERT_TRUE(hub->Started()) << hub->StartError();
    ASSERT_TRUE(progtest::WaitForPort(hub_port));
  }

  void StartBtwarden(const std::string& hci = "bus") {
    // Without `StartHub` the address names a free port where the test starts no listener, so the
    // program's attempts to reach the hub fail. The hub-down test relies on this.
    if (hub_address.empty()) hub_address = "127.0.0.1:" + std::to_string(progtest::FreePort());
    port = progtest::FreePort();
    btwarden = std::make_unique<progtest::Program>(
        BTWARDEN_BINARY,
        std::vector<std::string>{"-verbose", "-http", std::to_string(port), "-conf", folder.PathOf("conf"), "-hci", hci,
                                 "-hciconfig", kHciconfig},
        progtest::Files(folder.PathOf("btwarden")),
        progtest::Program::Env{{"DBUS_SYSTEM_BUS_ADDRESS", bus->Address()},
                               {"NOTIFICATION_GRPC_SERVER_URL", hub_address},
                               {"BTWARDEN_HCICONFIG_LOG", folder.PathOf("hciconfig.log")}});
    ASSERT_TRUE(btwarden->Started()) << btwarden->StartError();
    channel = progtest::Connect(port);
    ASSERT_TRUE(channel) << btwarden->Err();
    stub = btwarden::BTWarden::NewStub(channel);
  }

  // An open gRPC channel does not mean the controller exists: until it is built, requests get the
  // null controller's answers. Tests that need the adapter wait here first.
  void WaitForController() {
    ASSERT_TRUE(btwarden->WaitForErr("BT controller created correctly", 30s)) << btwarden->Err();
  }

  // A failed read gives a string, which equals neither boolean, so a comparison with true or false
  // simply fails.
  Value Adapter(const std::string& property) const {
    return ours->GetProperty({"org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1"}, property)
        .value_or(Value::String("unreadable"));
  }

  // A `ClientContext` serves one RPC only, hence a new one for each call.
  grpc::Status PowerOn() {
    grpc::ClientContext context;
    btwarden::ActionResponse reply;
    return stub->PowerOn(&context, {}, &reply);
  }

  std::string StoredFile() const { return folder.Read("conf/bluetooth.json"); }

  // Members are destroyed in reverse order, so the folder, declared first, outlasts the processes
  // that use it, and the bus outlasts the mock and our connection.
  progtest::TempFolder folder{"btwarden_process"};
  std::unique_ptr<buspeers::PrivateBus> bus;
  std::unique_ptr<buspeers::DbusMock> bluez;
  std::unique_ptr<dbuskit::Bus> ours;
  std::string hub_address;
  std::unique_ptr<progtest::Program> hub;
  int port = 0;
  std::unique_ptr<progtest::Program> btwarden;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<btwarden::BTWarden::Stub> stub;
};

TEST(BtwardenProgram, VersionReadsNoFile) {
  progtest::TempFolder folder("btwarden_version");
  // The folder "none" is never created, so the version must be printed, with exit code 0, without
  // a configuration.
  progtest::Program run(BTWARDEN_BINARY, {"-v", "-conf", folder.PathOf("none")}, progtest::Files(folder.PathOf("v")));
  ASSERT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Out(), "0.3.0\n");
}

TEST_F(BtwardenProcess, BeforeTheFirstBuildTheNullControllerAnswers) {
  StartBtwarden("kernel");  // this kernel has no Bluetooth: no controller is ever built
  ASSERT_TRUE(btwarden->WaitForErr("Cannot create BT controller, retry in 5 seconds")) << btwarden->Err();

  grpc::ClientContext status_context;
  btwarden::AdapterStatus status;
  ASSERT_TRUE(stub->GetAdapterStatus(&status_context, {}, &status).ok());
  EXPECT_EQ(status.name(), "Unknown");
  EXPECT_EQ(status.alias(), "Unknown");
  // The PIN comes from the configuration file, so it is known even while no adapter is.
  EXPECT_EQ(status.password(), kPin);
  EXPECT_EQ(status.mac(), "");
  EXPECT_FALSE(status.powered() || status.pairable() || status.discoverable() || status.isdongle());

  const grpc::Status power = PowerOn();
  EXPECT_EQ(power.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(power.error_message(), "empty controller");

  grpc::ClientContext pin_context;
  btwarden::StringMsg pin;
  pin.set_value("246810");
  btwarden::ActionResponse action;
  const grpc::Status set_pin = stub->SetPassword(&pin_context, pin, &action);
  EXPECT_EQ(set_pin.error_message(), "empty controller");
  // The length is checked before the controller is asked: six digits got as far as "empty
  // controller" above, while five are refused for their length.
  pin.set_value("12345");
  grpc::ClientContext short_context;
  EXPECT_EQ(stub->SetPassword(&short_context, pin, &action).error_message(),
            "error setting password: wrong lenght 5 (must be > 6 and < 20");
  // Neither refused PIN may have replaced the stored one.
  EXPECT_NE(StoredFile().find(kPin), std::string::npos);

  grpc::ClientContext boot_context;
  btwarden::Boolean on;
  on.set_value(true);
  btwarden::EmptyRequest empty;
  // Boot settings need no controller: the call succeeds and the new value is in the file when it
  // returns.
  ASSERT_TRUE(stub->SetPowerOnBoot(&boot_context, on, &empty).ok());
  EXPECT_NE(StoredFile().find(R"("power-on-boot":true)"), std::string::npos);
}

TEST_F(BtwardenProcess, ListensOnLoopbackOnly) {
  StartBtwarden();
  char hex_port[8];
  // The kernel's table shows ports as four upper-case hex digits, so port 8080 is looked up as
  // 1F90.
  std::snprintf(hex_port, sizeof hex_port, "%04X", port);
  // gRPC may listen on an IPv4 socket or on an IPv6 one with the IPv4-mapped address.
  std::stringstream table;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) table << std::ifstream(file).rdbuf();
  const std::string loopback = std::string("0100007F:") + hex_port;  // 127.0.0.1, in the kernel's byte order
  EXPECT_NE(table.str().find(loopback), std::string::npos) << table.str();
  for (const std::string any : {"00000000:", "00000000000000000000000000000000:"}) {
    // The leading space ties the match to the start of an address; otherwise the eight zeros would
    // also match the tail of a longer IPv6 address. The remote column of a listening socket is all
    // zeros too, but its port is 0000, so it does not match.
    EXPECT_EQ(table.str().find(" " + any + hex_port), std::string::npos) << table.str();
  }
}

TEST_F(BtwardenProcess, ThePairingButtonThroughTheHub) {
  StartHub();
  auto hal = simhal::SimHal::Start({.notification_address = hub_address});
  ASSERT_TRUE(hal) << hal.error().Text();
  // Cleared before the program starts, so that finding them true later proves the button press
  // worked.
  for (const char* flag : {"Powered", "Pairable", "Discoverable"}) {
    ASSERT_TRUE(ours->SetProperty({"org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1"}, flag, Value::Bool(false)));
  }
  StartBtwarden();
  WaitForController();
  ASSERT_TRUE(btwarden->WaitForErr("Connection re-established with notification stream", 30s) ||
              btwarden->WaitForErr("starting notification action routine", 1s));
  // Opened before the first press, so the "discoverable" notification cannot be missed.
  Stream stream(channel);
  // The hub's stream is open once the hub has a subscriber besides ours; the first press may come
  // before it, so it is repeated until the adapter follows.
  ASSERT_TRUE(WaitUntil([&] {
    // Checked before pressing, so no further press is sent once the adapter has followed.
    if (Adapter("Discoverable") == Value::Bool(true)) return true;
    (*hal)->NotifyMicro("Pairing", "Bluetooth");
    std::this_thread::sleep_for(200ms);
    return Adapter("Discoverable") == Value::Bool(true);
  })) << btwarden->Err();
  EXPECT_EQ(Adapter("Powered"), Value::Bool(true));
  EXPECT_EQ(Adapter("Pairable"), Value::Bool(true));
  ASSERT_TRUE(WaitUntil([&] { return !stream.Of("discoverable").empty(); })) << btwarden->Err();
  EXPECT_EQ(stream.Of("discoverable").front().content(), R"({"time":"start","countdown":180})");

  // Requests answer with the PIN where it is edited; every "adapterchange" carries it empty.
  ASSERT_TRUE(PowerOn().ok());
  grpc::ClientContext pin_context;
  btwarden::StringMsg pin;
  pin.set_value("975319");
  btwarden::ActionResponse action;
  ASSERT_TRUE(stub->SetPassword(&pin_context, pin, &action).ok());
  // Waiting for two makes sure the loop below has notifications to check.
  ASSERT_TRUE(WaitUntil([&] { return stream.Of("adapterchange").size() >= 2; }));
  for (const auto& change : stream.Of("adapterchange")) {
    // With exceptions off, bad JSON gives a discarded value, which the next line reports together
    // with its text.
    auto content = nlohmann::json::parse(change.content(), nullptr, false);
    ASSERT_TRUE(content.is_object()) << change.content();
    EXPECT_EQ(content["Password"], "");
    EXPECT_EQ(content["Mac"], "00:01:02:03:04:05");
  }
  grpc::ClientContext get_context;
  btwarden::StringMsg stored;
  ASSERT_TRUE(stub->GetPassword(&get_context, {}, &stored).ok());
  EXPECT_EQ(stored.value(), "975319");
  // Teardown searches only for the first PIN, so the new one is checked here.
  EXPECT_EQ(btwarden->Err().find("975319"), std::string::npos);
  // The whole file is compared, so a second hciconfig call would fail this too.
  EXPECT_EQ(folder.Read("hciconfig.log"), "hciconfig [hci0] [sspmode] [0]\n");
}

TEST_F(BtwardenProcess, TheHubDownAtStartIsRetriedAfterTwoSeconds) {
  StartBtwarden();
  ASSERT_TRUE(btwarden->WaitForErr("Retrying to open notification stream in 2 sec ...")) << btwarden->Err();
  // A second attempt comes within the wait; 2000 s would never show one.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string err = btwarden->Err();
    const auto first = err.find("Cannot open notification stream");
    return first != std::string::npos && err.find("Cannot open notification stream", first + 1) != std::string::npos;
  })) << btwarden->Err();
}

TEST_F(BtwardenProcess, AClientThatStopsReadingStallsNobody) {
  StartBtwarden();
  WaitForController();
  // A client that never reads, with a small receive window so that the manager's writes to it block.
  grpc::ChannelArguments arguments;
  // The window is about a thousandth of one 1 MiB message, and with the probe off gRPC does not
  // enlarge it, so a write to this client cannot complete unread.
  arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1024);
  arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  arguments.SetInt(GRPC_ARG_MAX_RECEIVE_MESSAGE_LENGTH, 64 * 1024 * 1024);
  auto stalled_channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port),
                                                   grpc::InsecureChannelCredentials(), arguments);
  auto stalled_stub = btwarden::BTWarden::NewStub(stalled_channel);
  grpc::ClientContext stalled_context;
  auto stalled = stalled_stub->NotificationStream(&stalled_context, {});
  // Seen before the second stream opens, so the second such line in the log belongs to `reading`.
  // Both must be open before the first broadcast.
  ASSERT_TRUE(btwarden->WaitForErr("opening Bluetooth notification stream"));
  Stream reading(channel);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string err = btwarden->Err();
    const auto first = err.find("opening Bluetooth notification stream");
    return err.find("opening Bluetooth notification stream", first + 1) != std::string::npos;
  }));

  const auto broadcast = [&](const std::string& type, std::size_t size) {
    grpc::ClientContext context;
    btwarden::BluetoothNotification notification;
    notification.set_messagetype(type);
    notification.set_content(std::string(size, 'x'));
    btwarden::EmptyRequest reply;
    return stub->BroadcastNotification(&context, notification, &reply).ok();
  };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(broadcast("big", 1 << 20));
  ASSERT_TRUE(broadcast("after", 10));
  ASSERT_TRUE(WaitUntil([&] { return reading.Of("after").size() == 1; }, 60s)) << btwarden->Err();
  // "after" was sent last, so once it has arrived all four large ones must be there, none dropped
  // because of the stalled client.
  EXPECT_EQ(reading.Of("big").size(), 4u);
  EXPECT_TRUE(btwarden->WaitForErr("took no notification for 10 s, closing it"));
  // With the stalled client gone, a broadcast reaches the reader at once.
  ASSERT_TRUE(broadcast("later", 10));
  ASSERT_TRUE(WaitUntil([&] { return reading.Of("later").size() == 1; }));
  stalled_context.TryCancel();
}

}  // namespace
