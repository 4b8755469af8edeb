// The server over a controller built on BlueZ's stand-in: the boot actions, and the "controller
// then settings" rpcs with their broadcasts.

#include <grpcpp/grpcpp.h>

#include <filesystem>

#include "internal_proto_btwarden.grpc.pb.h"
#include "rpc/server.h"
#include "src/service.h"
#include "src/warden.h"
#include "tests/fixture.h"

namespace btwarden::testing {
namespace {

class ServerTest : public BluezTest {
 protected:
  void TearDown() override {
    server.reset();
    warden.reset();
    BluezTest::TearDown();
  }

  void Serve(bool power_on_boot, bool discoverable_on_boot, bool always) {
    folder.Put("conf/bluetooth.json", std::string(R"({"password":"123456","power-on-boot":)") +
                                          (power_on_boot ? "true" : "false") + R"(,"discoverable-on-boot":)" +
                                          (discoverable_on_boot ? "true" : "false") + R"(,"alwaysDiscoverable":)" +
                                          (always ? "true" : "false") + "}");
    auto loaded = ConfigMaster::Load(folder.PathOf("conf"), "804317", lines.log);
    ASSERT_TRUE(loaded) << loaded.error().Text();
    settings = std::move(*loaded);
    ControllerSetup setup = Config();
    setup.always_discoverable = always;
    warden = std::make_unique<Warden>(WardenSetup{.settings = settings.get(), .registry = &registry, .pairing = &pairing,
                                                  .build = [this, setup] { return CreateNewBTC(setup); },
                                                  .clock = &clock, .log = &lines.log});
    service = NewBTWardenService(*warden);
    auto started = rpc::Server::Start("127.0.0.1:0", {service.get()});
    ASSERT_TRUE(started) << started.error().Text();
    server = std::move(*started);
    warden->Start();
    ASSERT_TRUE(WaitFor("power on boot : ")) << "no controller was built";
    stub = ::btwarden::BTWarden::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(server->Port()), grpc::InsecureChannelCredentials()));
  }

  bool WaitFor(const std::string& line) {
    for (int i = 0; i < 1500 && !lines.Holds(line); ++i) std::this_thread::sleep_for(20ms);
    return lines.Holds(line);
  }

  void Unpower() {
    for (const char* flag : {"Powered", "Discoverable"}) {
      ASSERT_TRUE(ours->SetProperty(AdapterObject(0), flag, Value::Bool(false)));
    }
  }

  basekit::Channel<HubNotification> pairing;
  std::unique_ptr<ConfigMaster> settings;
  std::unique_ptr<Warden> warden;
  std::unique_ptr<grpc::Service> service;
  std::unique_ptr<rpc::Server> server;
  std::unique_ptr<::btwarden::BTWarden::Stub> stub;
};

TEST_F(ServerTest, BootActionsFollowTheSettings) {
  struct Case {
    const char* name;
    bool power, discoverable, always;
    bool discoverable_after;
    bool countdown;
    uint32_t timeout;
  };
  const Case cases[] = {
      {"power on boot", true, false, false, true, true, 180},
      {"nothing", false, false, false, false, false, 180},
      {"always discoverable", false, false, true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    warden.reset();
    FreshBluez();
    Unpower();
    lines.Clear();
    // The first countdown line comes from the boot actions, before a stream client could register.
    Serve(c.power, c.discoverable, c.always);
    if (c.countdown) {
      ASSERT_TRUE(WaitFor("starting discoverable timeout (180 seconds) ..."));
    } else {
      ASSERT_TRUE(WaitFor("power on boot : "));
    }
    for (int i = 0; i < 500 && Property(0, "Discoverable") != Value::Bool(c.discoverable_after); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(Property(0, "Powered"), Value::Bool(true));  // the default adapter is always powered
    EXPECT_EQ(Property(0, "Discoverable"), Value::Bool(c.discoverable_after));
    EXPECT_EQ(Property(0, "DiscoverableTimeout"), Value::Uint32(c.timeout));
    EXPECT_EQ(lines.Holds("starting discoverable countdown ..."), c.countdown);
  }
}

TEST_F(ServerTest, ControllerThenSettings) {
  Serve(false, false, false);
  Collector stream(registry);

  grpc::ClientContext alias_context;
  ::btwarden::SetAliasRequest alias;
  alias.set_alias("  amp two");
  ::btwarden::ActionResponse action;
  ASSERT_TRUE(stub->SetAlias(&alias_context, alias, &action).ok());
  EXPECT_EQ(Property(0, "Alias"), Value::String("amp_two"));
  EXPECT_EQ(settings->GetAlias(), "  amp two");
  EXPECT_EQ(Content(stream.Next())["Alias"], "amp_two");

  ::btwarden::StringMsg pin;
  pin.set_value("12345");
  grpc::ClientContext short_context;
  EXPECT_EQ(stub->SetPassword(&short_context, pin, &action).error_message(),
            "error setting password: wrong lenght 5 (must be > 6 and < 20");
  pin.set_value("975310");
  grpc::ClientContext pin_context;
  ASSERT_TRUE(stub->SetPassword(&pin_context, pin, &action).ok());
  EXPECT_EQ(settings->GetPassword(), "975310");
  EXPECT_EQ(Content(stream.Next())["Password"], "");
  grpc::ClientContext status_context;
  ::btwarden::AdapterStatus status;
  ASSERT_TRUE(stub->GetAdapterStatus(&status_context, {}, &status).ok());
  EXPECT_EQ(status.password(), "975310");

  // The settings' write fails: the controller's change stays, the broadcast goes out, the reply
  // is the write's error.
  std::filesystem::remove(folder.PathOf("conf/bluetooth.json"));
  std::filesystem::create_directories(folder.PathOf("conf/bluetooth.json/x"));
  ::btwarden::Boolean off;
  off.set_value(false);
  grpc::ClientContext secure_context;
  const grpc::Status secure = stub->SetSecurePairing(&secure_context, off, &action);
  EXPECT_EQ(secure.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_NE(secure.error_message().find("bluetooth.json"), std::string::npos) << secure.error_message();
  EXPECT_FALSE(warden->Current()->GetSecurePairing());
  EXPECT_EQ(Content(stream.Next())["SecurePairing"], false);
}

}  // namespace
}  // namespace btwarden::testing
