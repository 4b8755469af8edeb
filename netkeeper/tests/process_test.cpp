// The built netkeeper in the test's own namespaces, on a private bus with Debian's connmand (veth eth0)
// or the ConnMan Wi-Fi stand-in, the systemd mock and simhal, driven by gRPC clients as the gateway
// and the preset service drive it.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "netservices.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "technology.grpc.pb.h"

namespace netkeeperd {
namespace {

using dbuskit::Value;
using google::protobuf::Empty;

// SetUp stores it in wifi.json, SetAPInfo with an empty pass phrase must bring it back, and
// TearDown looks for it in the daemon's log.
constexpr const char* kStoredPassphrase = "stored-secret-5";
// Stored in amplifier.json. ResetAP builds the default access point from it: the name "X-A7001"
// and the pass phrase "A7001".
constexpr const char* kSerial = "A7001";
const std::string kStandinEthernet = "ethernet_0a0b0c0d0e0f_cable";

class Netkeeper : public testing::Test {
 protected:
  // Each part is checked before the next one uses it. A fatal failure here keeps the test body
  // from running, but TearDown still runs, so it has to cope with members that were not set.
  void SetUp() override {
    auto bus = buspeers::PrivateBus::Start();
    ASSERT_TRUE(bus) << bus.error().Text();
    bus_ = std::move(*bus);
    auto connection = bus_->Connect();
    ASSERT_TRUE(connection) << connection.error().Text();
    connection_ = std::move(*connection);
    auto systemd = buspeers::DbusMock::Systemd(*bus_);
    ASSERT_TRUE(systemd) << systemd.error().Text();
    systemd_ = std::move(*systemd);
    auto hal = simhal::SimHal::Start();
    ASSERT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    folder_.Put("conf/amplifier.json", std::string(R"({"hostname":"amp","serial":")") + kSerial + R"("})");
    folder_.Put("conf/ethernet.json", R"({"method":"dhcp"})");
    // The starting point for the access point tests: the prefix "X-" goes in front of new names,
    // the access point is off, and power is on, so a Disable has something to change.
    folder_.Put("conf/wifi.json", std::string(R"({"ap-name":"X-Old","ap-pwd":")") + kStoredPassphrase +
                                      R"(","ap-status":false,"method":"dhcp","power":true,"prefix":"X-"})");
    // The file holds a pass phrase, so it starts readable by its owner alone. TearDown checks that
    // the daemon's rewrites kept that mode.
    ASSERT_EQ(::chmod(folder_.PathOf("conf/wifi.json").c_str(), 0600), 0);
    folder_.Put("hostname", "amp");
  }

  void StartConnmand() {
    // The subscription comes before connmand is started. The other way round, the announcement
    // could be sent before anyone listened, and the loop below would wait for a signal that had
    // already gone by.
    auto announced = connection_->Subscribe(
        dbuskit::SignalRule({{"sender", "net.connman"}, {"member", "ServicesChanged"}, {"interface", "net.connman.Manager"}}));
    ASSERT_TRUE(announced) << announced.error().Text();
    auto connmand = buspeers::Connmand::Start(*bus_, {.link_up = true});
    ASSERT_TRUE(connmand) << connmand.error().Text();
    connmand_ = std::move(*connmand);
    // ConnMan sends no property change of a service before it has announced the service in a
    // ServicesChanged.
    bool listed = false;
    // A ServicesChanged can arrive with an empty list of changed services, so the loop reads on
    // until one names a service, for at most 100 signals and 30 seconds for each.
    for (int i = 0; i < 100 && !listed; ++i) {
      auto signal = (*announced)->Messages().ReceiveFor(std::chrono::seconds(30));
      ASSERT_TRUE(signal) << "connmand announced no service\n" << connmand_->Log();
      listed = !signal->body.empty() && !signal->body[0].Children().empty();
    }
    ASSERT_TRUE(listed);
  }

  void StartStandin() {
    auto standin = buspeers::DbusMock::ConnmanWifi(*bus_);
    ASSERT_TRUE(standin) << standin.error().Text();
    standin_ = std::move(*standin);
  }

  // The environment of the private bus is the base, so the daemon talks to this bus and not to the
  // machine's own. The last entry names the file from which the access point test reads the iw
  // command lines.
  progtest::Program::Env Env() const {
    auto env = bus_->Env();
    env["DSP_GRPC_SERVER_URL"] = hal_->Address();
    env["NOTIFICATION_GRPC_SERVER_URL"] = "127.0.0.1:1";  // no hub: the daemon runs without one
    env["NETKEEPER_STANDIN_LOG"] = folder_.PathOf("standins.log");
    return env;
  }

  // Every file the daemon is told to write lies in the test's temporary folder, and iw is replaced
  // by a script from the source tree. The first test takes "-verbose" out again to see the other
  // log setting.
  std::vector<std::string> Args(int port) const {
    return {NETKEEPER_BINARY,
            "-port", "127.0.0.1:" + std::to_string(port),
            "-verbose",
            "-conf", folder_.PathOf("conf"),
            "-hostname-file", folder_.PathOf("hostname"),
            "-forwarding", folder_.PathOf("98-ipv4-custom-forwarding.conf"),
            "-iw", std::string(VANTREL_SOURCE_DIR) + "/netkeeper/devstack/iw"};
  }

  // Starts the daemon and connects its two services.
  void StartDaemon() {
    // The holder picks the port and is closed before the start, because the daemon has to bind the
    // port itself. The number stays readable after the close.
    progtest::PortHolder port;
    port.Close();
    daemon_ = std::make_unique<progtest::Program>(Args(port.Port()), progtest::NextRunFiles(folder_.PathOf("")), Env());
    ASSERT_TRUE(daemon_->Started()) << daemon_->StartError();
    // The log line marks the point from which the daemon follows ConnMan. Waiting for it keeps a
    // test from sending requests during the start.
    ASSERT_TRUE(daemon_->WaitForErr("pubsub started correctly")) << daemon_->Err();
    channel_ = progtest::Connect(port.Port());
    ASSERT_NE(channel_, nullptr) << daemon_->Err();
    services_ = netkeeper::ServiceManager::NewStub(channel_);
    technologies_ = netkeeper::TechnologyManager::NewStub(channel_);
  }

  // The request and reply types are deduced from the stub's method, so one helper serves both
  // services. Each call gets a context of its own, as gRPC does not allow one to be used twice,
  // and a deadline of 30 seconds, so a daemon that hangs makes the call fail instead of blocking
  // the test.
  template <class Stub, class Request, class Reply>
  static grpc::Status Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                           const Request& request, Reply* reply) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    return (stub.*method)(&context, request, reply);
  }

  // A function that returns a value cannot use ASSERT, so a failed call is recorded and the caller
  // gets an empty reply.
  netkeeper::Services ListServices() {
    netkeeper::Services reply;
    EXPECT_TRUE(Call(*services_, &netkeeper::ServiceManager::Stub::ListServices, Empty(), &reply).ok());
    return reply;
  }

  netkeeper::Technologies ListTechnologies() {
    netkeeper::Technologies reply;
    EXPECT_TRUE(Call(*technologies_, &netkeeper::TechnologyManager::Stub::ListTechnologies, Empty(), &reply).ok());
    // Checked on each listing, so every test that lists the technologies also proves that the
    // reply keeps the pass phrase back, even while the access point runs.
    for (const auto& technology : reply.technologies()) EXPECT_EQ(technology.tethering_passphrase(), "");
    return reply;
  }

  Value Property(const std::string& path, const std::string& interface, const std::string& name) {
    auto reply = connection_->Call({"net.connman", path, interface}, "GetProperties");
    if (!reply || reply->empty() || reply->at(0).Find(name) == nullptr) return Value::String("<none>");
    return reply->at(0).Find(name)->Unwrapped();
  }

  std::string Text(const Value& value) { return value.Text() ? *value.Text() : ""; }

  // No pass phrase in any log line, the wifi file still private.
  void TearDown() override {
    // No daemon exists if the start failed early. The list covers the pass phrase from wifi.json
    // and the one the tests send in requests, so a log line that printed either whole would fail
    // the test that caused it.
    if (daemon_) {
      for (const char* secret : {kStoredPassphrase, "ap-secret-1", "fresh-pass-3"}) {
        EXPECT_EQ(daemon_->Err().find(secret), std::string::npos) << secret;
      }
    }
    // If SetUp ended before it wrote the file, stat fails and the mode is not checked. The mask
    // 0777 drops the file type bits, which st_mode also holds.
    struct stat status {};
    if (::stat(folder_.PathOf("conf/wifi.json").c_str(), &status) == 0) {
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
  }

  // Members are destroyed from the last to the first: the stubs and the channel go before the
  // daemon, the daemon before simhal, ConnMan and systemd, and those before the bus they are on.
  // The folder is last, since the daemon works with files in it. Keep this order when adding a
  // member.
  progtest::TempFolder folder_{"netkeeper_process"};
  std::unique_ptr<buspeers::PrivateBus> bus_;
  std::unique_ptr<dbuskit::Bus> connection_;
  std::unique_ptr<buspeers::DbusMock> systemd_;
  std::unique_ptr<buspeers::Connmand> connmand_;
  std::unique_ptr<buspeers::DbusMock> standin_;
  std::unique_ptr<simhal::SimHal> hal_;
  std::unique_ptr<progtest::Program> daemon_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<netkeeper::ServiceManager::Stub> services_;
  std::unique_ptr<netkeeper::TechnologyManager::Stub> technologies_;
};

TEST_F(Netkeeper, StartUpAndItsFatalEnds) {
  // No environment and no other arguments: "-v" has to answer without a bus or a configuration,
  // and with nothing on stderr.
  progtest::Program version({NETKEEPER_BINARY, "-v"}, progtest::NextRunFiles(folder_.PathOf("")));
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.Out(), "1.2.6\n");
  EXPECT_EQ(version.Err(), "");

  // No ConnMan on the bus: the agent cannot be registered.
  progtest::PortHolder port;
  port.Close();
  auto args = Args(port.Port());
  // Taking the flag out makes the log say "verbose : false"; the daemon started further down keeps
  // it and says true.
  args.erase(std::find(args.begin(), args.end(), "-verbose"));
  progtest::Program alone(args, progtest::NextRunFiles(folder_.PathOf("")), Env());
  EXPECT_EQ(alone.Wait(std::chrono::seconds(60)), 1);
  EXPECT_NE(alone.Err().find("[INFO] verbose : false"), std::string::npos) << alone.Err();
  EXPECT_NE(alone.Err().find("cannot create PubSub : "), std::string::npos) << alone.Err();

  StartStandin();
  StartDaemon();
  EXPECT_NE(daemon_->Err().find("[INFO] verbose : true"), std::string::npos) << daemon_->Err();
  EXPECT_NE(daemon_->Err().find("[DEBUG] pubSub starting up"), std::string::npos) << daemon_->Err();
  // A second instance: the agent's name is taken.
  progtest::PortHolder second_port;
  // A port of its own, so that the second instance fails over the agent's name and not over an
  // address in use.
  second_port.Close();
  progtest::Program second(Args(second_port.Port()), progtest::NextRunFiles(folder_.PathOf("")), Env());
  EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 1);
  EXPECT_NE(second.Err().find("cannot create PubSub : could not register agent, name already taken"), std::string::npos)
      << second.Err();

  // SIGINT with a stream open: the stream ends, the daemon exits 0 and says so last.
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  auto stream = services_->SubscribeServices(&context, Empty());
  netkeeper::Services first;
  // Reading the first list proves that the stream is open on the daemon's side before the signal
  // is sent. Otherwise SIGINT could arrive before the subscription did.
  ASSERT_TRUE(stream->Read(&first));
  EXPECT_EQ(first.services_size(), 3);
  daemon_->Signal(SIGINT);
  netkeeper::Services more;
  // Read returns false once the stream has ended, and only then does Finish give its final status.
  // The 60 second deadline of the context bounds this loop.
  while (stream->Read(&more)) {
  }
  // An OK status shows that the daemon closed the stream itself; a connection that simply broke
  // would give an error.
  EXPECT_TRUE(stream->Finish().ok());
  EXPECT_EQ(daemon_->Wait(std::chrono::seconds(30)), 0);
  const std::string log = daemon_->Err();
  ASSERT_FALSE(log.empty());
  // The log ends with a newline, so the search starts one character before it and finds the end of
  // the line above. For "a\nb\n", with size 4, it starts at index 2, finds the newline at 1 and
  // takes "b\n". With a single line nothing is found, and npos + 1 wraps to 0, which takes the
  // whole text.
  const auto last_line = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_NE(last_line.find("[INFO] server stopped"), std::string::npos) << log;
}

TEST_F(Netkeeper, ServicesAgainstTheRealConnmand) {
  StartConnmand();
  StartDaemon();
  auto listed = ListServices();
  ASSERT_EQ(listed.services_size(), 1);
  // The middle of the id depends on the interface's hardware address, so the test reads it from
  // the list and checks its two ends.
  const std::string id = listed.services(0).id();
  EXPECT_TRUE(id.starts_with("ethernet_") && id.ends_with("_cable")) << id;
  const std::string path = "/net/connman/service/" + id;

  grpc::ClientContext subscription;
  // Longer than the 30 seconds of a single call, because the stream stays open while the rest of
  // the test makes its requests.
  subscription.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
  auto stream = services_->SubscribeServices(&subscription, Empty());
  netkeeper::Services snapshot;
  // The first message is the current list; the changes are read further down. Taking it now keeps
  // the later loop for what the manual settings cause.
  ASSERT_TRUE(stream->Read(&snapshot));
  EXPECT_EQ(snapshot.services_size(), 1);

  // Manual, with two DNS entries that are no IPv4 addresses: both skipped, the defaults applied.
  netkeeper::SetIPv4ConfigSettings manual;
  // Used three times: as it is, copied with a broken netmask, and once more to give the Ethernet
  // reset something to undo.
  manual.set_id(id);
  manual.set_method(netkeeper::SetIPv4ConfigSettings::MANUAL);
  manual.set_address("10.1.2.3");
  manual.set_netmask("255.255.255.0");
  manual.set_gateway("10.1.2.1");
  manual.add_dns("fe80::1");
  manual.add_dns("bad");
  Empty empty;
  auto set = Call(*services_, &netkeeper::ServiceManager::Stub::SetIPv4Config, manual, &empty);
  ASSERT_TRUE(set.ok()) << set.error_message();
  EXPECT_NE(daemon_->Err().find("Passed DNS address is not valid and will be skipped : fe80::1"), std::string::npos);
  EXPECT_NE(daemon_->Err().find("Passed DNS address is not valid and will be skipped : bad"), std::string::npos);
  EXPECT_EQ(Property(path, "net.connman.Service", "Nameservers.Configuration"), Value::Strings({"8.8.8.8", "8.8.4.4"}));
  // The configuration is there when the rpc returns, but ConnMan brings the service up afterwards,
  // so the state has to be polled.
  EXPECT_TRUE(buspeers::WaitUntil([&] { return Text(Property(path, "net.connman.Service", "State")) == "ready"; }));
  EXPECT_EQ(folder_.Read("conf/ethernet.json"), R"({"method":"manual"})");
  // The subscriber sees the change.
  bool ready = false;
  // Several lists can arrive on the way, for instance one with the new address before the state is
  // "ready", so the loop goes on until both hold in the same message. "ready" is tested before
  // Read, so no further read can block after the match.
  for (int i = 0; i < 50 && !ready && stream->Read(&snapshot); ++i) {
    ready = snapshot.services_size() == 1 && snapshot.services(0).state() == "ready" &&
            snapshot.services(0).ipv4().address() == "10.1.2.3";
  }
  EXPECT_TRUE(ready) << snapshot.ShortDebugString();
  netkeeper::ConnectionParams connect;
  connect.set_id(id);
  // Connecting a service that is up counts as success, so a client need not look at the state
  // first.
  auto connected = Call(*services_, &netkeeper::ServiceManager::Stub::Connect, connect, &empty);
  EXPECT_TRUE(connected.ok()) << connected.error_message();  // already connected

  // A netmask ConnMan refuses: INTERNAL with its text, and the cache as it was.
  auto refused_request = manual;
  refused_request.set_netmask("255.0.255.0x");
  auto refused = Call(*services_, &netkeeper::ServiceManager::Stub::SetIPv4Config, refused_request, &empty);
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::INTERNAL) << refused.error_message();
  // The netmask is still the one from the accepted request: a refused one must not leave its
  // values in the daemon's list.
  EXPECT_EQ(ListServices().services(0).ipv4_configuration().netmask(), "255.255.255.0");

  // DHCP clears the name servers.
  netkeeper::SetIPv4ConfigSettings dhcp;
  dhcp.set_id(id);
  dhcp.set_method(netkeeper::SetIPv4ConfigSettings::DHCP);
  ASSERT_TRUE(Call(*services_, &netkeeper::ServiceManager::Stub::SetIPv4Config, dhcp, &empty).ok());
  // An empty list, not the two defaults of the manual case: those are applied when the method is
  // manual and no usable DNS entry was given.
  EXPECT_EQ(Property(path, "net.connman.Service", "Nameservers.Configuration"), Value::Strings({}));
  EXPECT_EQ(folder_.Read("conf/ethernet.json"), R"({"method":"dhcp"})");

  struct Refusal {
    std::string name;
    std::string id;
    int method;
    grpc::StatusCode code;
    std::string text;
  };
  // The second case is wrong in two ways, and its NOT_FOUND shows that the service is looked up
  // before the method is judged. In its text, "nothing" is the id that was asked for.
  const Refusal refusals[] = {
      {"method 7", id, 7, grpc::StatusCode::INVALID_ARGUMENT, "Invalid method"},
      {"unknown id with method 7", "nothing", 7, grpc::StatusCode::NOT_FOUND, "service nothing not found"},
      {"manual with no address", id, netkeeper::SetIPv4ConfigSettings::MANUAL, grpc::StatusCode::INVALID_ARGUMENT,
       "Invalid ip"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    netkeeper::SetIPv4ConfigSettings request;
    request.set_id(r.id);
    // 7 is no value of the enum. Proto3 enums are open, so the number travels unchanged and the
    // daemon itself has to refuse it.
    request.set_method(static_cast<netkeeper::SetIPv4ConfigSettings::Method>(r.method));
    auto status = Call(*services_, &netkeeper::ServiceManager::Stub::SetIPv4Config, request, &empty);
    EXPECT_EQ(status.error_code(), r.code);
    EXPECT_EQ(status.error_message(), r.text);
  }
  netkeeper::DisconnectParams remove;
  remove.set_id(id);
  auto removed = Call(*services_, &netkeeper::ServiceManager::Stub::Remove, remove, &empty);
  // ConnMan refuses to remove an Ethernet service, and the daemon passes that text on under
  // INTERNAL, as it does for the netmask above.
  EXPECT_EQ(removed.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(removed.error_message(), "Not supported");

  // The technologies side against the same daemon: the Ethernet reset, forwarding, the interfaces.
  netkeeper::EmptyMessage none;
  // The service is on DHCP again by now. Without this step the reset would change nothing, and the
  // check for "dhcp" would pass even if it did no work.
  ASSERT_TRUE(Call(*services_, &netkeeper::ServiceManager::Stub::SetIPv4Config, manual, &empty).ok());
  // This rpc has the same message type for request and reply, so one empty object serves as both.
  auto reset = Call(*technologies_, &netkeeper::TechnologyManager::Stub::ResetEthernet, none, &none);
  ASSERT_TRUE(reset.ok()) << reset.error_message();
  // Polled, as the change may reach ConnMan after the reply. The entry is looked up for null
  // first, because Property can return a value without a "Method".
  EXPECT_TRUE(buspeers::WaitUntil([&] {
    auto config = Property(path, "net.connman.Service", "IPv4.Configuration");
    return config.Find("Method") != nullptr && config.Find("Method")->Unwrapped() == Value::String("dhcp");
  }));
  // One rpc has to show in four places: the running kernel, the file that keeps the setting, the
  // getter, and the flag on the listed technologies.
  netkeeper::Boolean on;
  on.set_value(true);
  ASSERT_TRUE(Call(*technologies_, &netkeeper::TechnologyManager::Stub::SetIpv4Forwarding, on, &none).ok());
  // Read from the kernel, not from the daemon. The switch belongs to the network namespace, so the
  // machine running the test is not affected.
  std::ifstream kernel("/proc/sys/net/ipv4/ip_forward");
  std::string forwarding;
  kernel >> forwarding;
  EXPECT_EQ(forwarding, "1");
  EXPECT_EQ(folder_.Read("98-ipv4-custom-forwarding.conf"), "net.ipv4.ip_forward = 1");
  netkeeper::Boolean got;
  ASSERT_TRUE(Call(*technologies_, &netkeeper::TechnologyManager::Stub::GetIpv4Forwarding, none, &got).ok());
  EXPECT_TRUE(got.value());
  EXPECT_TRUE(ListTechnologies().technologies(0).ipv4_forwarding());
  netkeeper::MacAddresses macs;
  ASSERT_TRUE(Call(*technologies_, &netkeeper::TechnologyManager::Stub::GetMACAddresses, Empty(), &macs).ok());
  std::vector<std::string> names;
  for (const auto& mac : macs.macs()) names.push_back(mac.name());
  EXPECT_NE(std::find(names.begin(), names.end(), "eth0"), names.end());
  // The loopback interface is left out of the addresses, although the kernel lists it with the
  // others.
  EXPECT_EQ(std::find(names.begin(), names.end(), "lo"), names.end());
  // The stream was not read to its end; cancelling closes it at once instead of leaving it open
  // until its deadline.
  subscription.TryCancel();
}

TEST_F(Netkeeper, HostName) {
  StartStandin();
  StartDaemon();
  Empty empty;
  netkeeper::Hostname name;
  name.set_hostname("Amp-01");
  auto set = Call(*services_, &netkeeper::ServiceManager::Stub::SetHostname, name, &empty);
  ASSERT_TRUE(set.ok()) << set.error_message();
  // The buffer is zeroed and one byte is held back from the call, so the text is terminated even
  // if the name were cut off.
  char kernel[256] = {};
  ASSERT_EQ(::gethostname(kernel, sizeof(kernel) - 1), 0);
  EXPECT_STREQ(kernel, "Amp-01");  // the test's own UTS namespace
  EXPECT_EQ(folder_.Read("hostname"), "Amp-01");
  // The count is checked again at the end of the test, where it must still be 1.
  ASSERT_EQ(hal_->Calls("SetHostname").size(), 1u);
  EXPECT_NE(hal_->Calls("SetHostname")[0].request.find("Amp-01"), std::string::npos);
  netkeeper::Hostname got;
  ASSERT_TRUE(Call(*services_, &netkeeper::ServiceManager::Stub::GetHostname, Empty(), &got).ok());
  EXPECT_EQ(got.hostname(), "Amp-01");
  // The two units restart after the reply, in order.
  std::vector<buspeers::MockCall> calls;
  // The calls are kept outside the lambda, so the last poll leaves the list for the checks below.
  // A failed query counts as an empty list and is tried again.
  EXPECT_TRUE(buspeers::WaitUntil([&] {
    calls = systemd_->GetCalls("/org/freedesktop/systemd1").value_or(std::vector<buspeers::MockCall>{});
    return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.method == "RestartUnit"; }) >= 2;
  }));
  // Other calls to systemd are passed over. What is left keeps its order, and "replace" is the
  // systemd job mode each restart asks for.
  std::vector<std::string> units;
  for (const auto& call : calls) {
    if (call.method == "RestartUnit") units.push_back(Text(call.args.at(0)) + " " + Text(call.args.at(1)));
  }
  EXPECT_EQ(units, (std::vector<std::string>{"reload-hostname.service replace", "avahi-daemon.service replace"}));

  struct Invalid {
    std::string name;
    std::string text;
  };
  // Each name breaks one rule: a leading hyphen, a dot, an underscore, and no text at all. The dot
  // means that a qualified name such as "amp.local" is refused, not shortened. Capitals are fine,
  // as "Amp-01" above shows.
  const Invalid invalid[] = {
      {"-amp", "hostname is not valid (cannot start with '-')"},
      {"amp.local", "hostname is not valid (invalid character '.')"},
      {"Amp_1", "hostname is not valid (invalid character '_')"},
      {"", "hostname is not valid (empty)"},
  };
  for (const auto& c : invalid) {
    netkeeper::Hostname request;
    request.set_hostname(c.name);
    auto refused = Call(*services_, &netkeeper::ServiceManager::Stub::SetHostname, request, &empty);
    EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNKNOWN) << c.name;
    EXPECT_EQ(refused.error_message(), c.text);
  }
  // After four refusals the file and the count of HAL calls are what the accepted name left: a
  // name is checked before anything is changed.
  EXPECT_EQ(folder_.Read("hostname"), "Amp-01");
  EXPECT_EQ(hal_->Calls("SetHostname").size(), 1u);
}

TEST_F(Netkeeper, TechnologiesAndTheAccessPointAgainstTheStandIn) {
  StartStandin();
  StartDaemon();
  Empty empty;
  const std::string wifi = "/net/connman/technology/wifi";
  // For the methods that answer with Empty, so a check can be written on one line. ResetAP and
  // GetAPWifiInfo reply with other types and go through Call directly.
  const auto call = [&](auto method, const auto& request) {
    Empty reply;
    return Call(*technologies_, method, request, &reply);
  };
  using Stub = netkeeper::TechnologyManager::Stub;

  // "wifi" names "WiFi"; its power goes into wifi.json.
  netkeeper::TechnologyName name;
  name.set_name("wifi");
  // Disable comes first because wifi.json starts with the power on. In the other order, the check
  // after Enable would pass without a write.
  ASSERT_TRUE(call(&Stub::Disable, name).ok());
  EXPECT_NE(folder_.Read("conf/wifi.json").find(R"("power":false)"), std::string::npos);
  ASSERT_TRUE(call(&Stub::Enable, name).ok());
  EXPECT_NE(folder_.Read("conf/wifi.json").find(R"("power":true)"), std::string::npos);
  netkeeper::TechnologyName unknown;
  unknown.set_name("p2p");
  // Names match whatever their case, but one that ConnMan does not list is NOT_FOUND, with the
  // name as the client wrote it.
  auto missing = call(&Stub::Enable, unknown);
  EXPECT_EQ(missing.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(missing.error_message(), "technology p2p not found");

  // The access point starts with what ConnMan holds, whatever the request says.
  netkeeper::APProperties any;
  any.set_name("ignored");
  any.set_pwd("ignored-too");
  ASSERT_TRUE(call(&Stub::EnableAPMode, any).ok());
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "Tethering"), Value::Bool(true));
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "TetheringIdentifier"), Value::String("amp-ap"));
  EXPECT_NE(folder_.Read("conf/wifi.json").find(R"("ap-status":true)"), std::string::npos);
  // The checks above ask ConnMan; this one asks the daemon. Its own view has to show the access
  // point as running before the scan, or the scan could take the other way.
  ASSERT_TRUE(buspeers::WaitUntil([&] { return ListTechnologies().technologies(1).tethering(); }));

  // While it runs, a scan goes through iw.
  ASSERT_TRUE(call(&Stub::Scan, Empty()).ok());
  EXPECT_EQ(folder_.Read("standins.log"), "iw dev wlan0 scan\n");

  // A new name with an empty pass phrase: the prefix in front, the stored pass phrase kept, the
  // access point back on.
  netkeeper::APProperties stage;
  // The pass phrase is left unset, which means keep the stored one, not clear it. The name becomes
  // "X-" plus "Stage".
  stage.set_name("Stage");
  ASSERT_TRUE(call(&Stub::SetAPInfo, stage).ok());
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "TetheringIdentifier"), Value::String("X-Stage"));
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "TetheringPassphrase"), Value::String(kStoredPassphrase));
  // Changing the name must not leave the access point off: it was running before the call and has
  // to run after it.
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "Tethering"), Value::Bool(true));
  EXPECT_NE(folder_.Read("conf/wifi.json").find(R"("ap-name":"X-Stage")"), std::string::npos);

  // ConnMan refuses the pass phrase while the access point is on: the rpc fails, tethering is back on.
  ASSERT_TRUE(standin_->Call("/", "net.connman.Mock", "SetError",
                             {Value::String("SetProperty:TetheringPassphrase"),
                              Value::String("net.connman.Error.InvalidArguments"), Value::String("Invalid arguments")}));
  // The daemon has to see the access point as on again after the last change, so that the refusal
  // meets it in the running state.
  ASSERT_TRUE(buspeers::WaitUntil([&] { return ListTechnologies().technologies(1).tethering(); }));
  netkeeper::APProperties fresh;
  fresh.set_name("Hall");
  fresh.set_pwd("fresh-pass-3");
  auto refused = call(&Stub::SetAPInfo, fresh);
  EXPECT_EQ(refused.error_message(), "Invalid arguments");
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "Tethering"), Value::Bool(true));
  // The name was written before the pass phrase was refused, and it is not taken back: a failed
  // SetAPInfo can leave the new name in ConnMan.
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "TetheringIdentifier"), Value::String("X-Hall"));
  // Clears the refusal. ResetAP below writes the pass phrase too and would fail with it in place.
  ASSERT_TRUE(standin_->Call("/", "net.connman.Mock", "SetError",
                             {Value::String("SetProperty:TetheringPassphrase"), Value::String(""), Value::String("")}));

  // The default access point: prefix and serial number, the serial number as pass phrase.
  netkeeper::EmptyMessage none;
  ASSERT_TRUE(Call(*technologies_, &Stub::ResetAP, none, &none).ok());
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "TetheringIdentifier"), Value::String(std::string("X-") + kSerial));
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "TetheringPassphrase"), Value::String(kSerial));
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "Tethering"), Value::Bool(true));
  netkeeper::APProperties info;
  // Clients show and edit the pass phrase through this rpc, so it must return the current one,
  // "A7001" after the reset, with the prefix as a separate field.
  ASSERT_TRUE(Call(*technologies_, &Stub::GetAPWifiInfo, Empty(), &info).ok());
  EXPECT_EQ(info.name(), std::string("X-") + kSerial);
  EXPECT_EQ(info.pwd(), kSerial);  // the one reply that carries it
  EXPECT_EQ(info.prefix(), "X-");

  // Off, and off again.
  ASSERT_TRUE(call(&Stub::DisableAPMode, Empty()).ok());
  EXPECT_EQ(Property(wifi, "net.connman.Technology", "Tethering"), Value::Bool(false));
  // Turning off an access point that is off succeeds, so a client can ask for the state it wants
  // without reading it first.
  ASSERT_TRUE(call(&Stub::DisableAPMode, Empty()).ok());
  EXPECT_NE(folder_.Read("conf/wifi.json").find(R"("ap-status":false)"), std::string::npos);
  ASSERT_TRUE(call(&Stub::Scan, Empty()).ok());
  // The file still holds the one line from the earlier scan; a second run of iw would have added
  // another.
  EXPECT_EQ(folder_.Read("standins.log"), "iw dev wlan0 scan\n");  // ConnMan scanned this time

  // A stream of technologies: the list first, each without the pass phrase.
  grpc::ClientContext context;
  // No deadline is set on this stream, so it is the cancel at the end that closes it.
  auto stream = technologies_->SubscribeTechnologies(&context, Empty());
  netkeeper::Technologies first;
  ASSERT_TRUE(stream->Read(&first));
  ASSERT_EQ(first.technologies_size(), 2);
  for (const auto& technology : first.technologies()) EXPECT_EQ(technology.tethering_passphrase(), "");
  context.TryCancel();
}

TEST_F(Netkeeper, ConnectOnWifiThroughTheAgent) {
  StartStandin();
  StartDaemon();
  Empty empty;
  netkeeper::ConnectionParams home;
  home.set_id("wifi_0a0b0c0d0e0f_486f6d65_managed_psk");
  // ConnMan asks its registered agent for a pass phrase while it connects, so the password of this
  // request has to be at hand when the daemon's agent is called.
  home.set_password("fresh-pass-3");
  auto connected = Call(*services_, &netkeeper::ServiceManager::Stub::Connect, home, &empty);
  ASSERT_TRUE(connected.ok()) << connected.error_message();
  auto inputs = standin_->Call("/", "net.connman.Mock", "Inputs").value();
  EXPECT_EQ(inputs.at(0).Children().back().Find("Passphrase")->Unwrapped(), Value::String("fresh-pass-3"));
  netkeeper::ConnectionParams nothing;
  nothing.set_id("nothing");
  // An unknown id is refused with the same code and text as in SetIPv4Config.
  auto missing = Call(*services_, &netkeeper::ServiceManager::Stub::Connect, nothing, &empty);
  EXPECT_EQ(missing.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(missing.error_message(), "service nothing not found");
  const auto listed = ListServices();
  for (const auto& service : listed.services()) EXPECT_NE(service.name(), "");
}

}  // namespace
}  // namespace netkeeperd

namespace netkeeperd {
namespace {

// The calls the preset service's network client makes when it applies a preset's Wi-Fi and Ethernet
// sections, with the fields it fills, against the stand-in: each succeeds.
TEST_F(Netkeeper, ThePresetServicesCallsSucceed) {
  StartStandin();
  StartDaemon();
  using Stub = netkeeper::TechnologyManager::Stub;
  Empty empty;
  netkeeper::TechnologyName wifi;
  wifi.set_name("wifi");
  netkeeper::APProperties preset;
  preset.set_name("Preset");
  preset.set_pwd("fresh-pass-3");
  preset.set_prefix("X-");
  // Off and then on, so both calls are made and Wi-Fi is left powered for the access point calls
  // that follow.
  for (bool on : {false, true}) {
    auto powered = Call(*technologies_, on ? &Stub::Enable : &Stub::Disable, wifi, &empty);
    EXPECT_TRUE(powered.ok()) << on << " " << powered.error_message();
  }
  // The pass phrase is given here, so it replaces the stored one, and the name goes without the
  // prefix, which the daemon puts in front.
  auto info = Call(*technologies_, &Stub::SetAPInfo, preset, &empty);
  EXPECT_TRUE(info.ok()) << info.error_message();
  // The same message is sent again. The access point test shows that EnableAPMode does not use its
  // fields, so filling them does no harm.
  auto ap_on = Call(*technologies_, &Stub::EnableAPMode, preset, &empty);
  EXPECT_TRUE(ap_on.ok()) << ap_on.error_message();
  auto ap_off = Call(*technologies_, &Stub::DisableAPMode, Empty(), &empty);
  EXPECT_TRUE(ap_off.ok()) << ap_off.error_message();
  // The first service of type "ethernet" is taken. If there were none, the id would stay empty and
  // the comparison below would fail.
  std::string ethernet;
  const auto services = ListServices();
  for (const auto& service : services.services()) {
    if (service.type() == "ethernet") {
      ethernet = service.id();
      break;
    }
  }
  EXPECT_EQ(ethernet, kStandinEthernet);
  netkeeper::SetIPv4ConfigSettings dhcp;  // every other field at its default: the method is DHCP
  dhcp.set_id(ethernet);
  auto set = Call(*services_, &netkeeper::ServiceManager::Stub::SetIPv4Config, dhcp, &empty);
  EXPECT_TRUE(set.ok()) << set.error_message();
  // SetUp wrote this same text, so the check shows that the call left the file with the method
  // DHCP and nothing else in it.
  EXPECT_EQ(folder_.Read("conf/ethernet.json"), R"({"method":"dhcp"})");
}

}  // namespace
}  // namespace netkeeperd
