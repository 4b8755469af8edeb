// The built cloudlink on a free port over a temporary configuration folder, called over gRPC as the
// gateway calls it.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "basekit/process.h"
#include "cloudlink.grpc.pb.h"
#include "cloudside/bootstrap_endpoint.h"
#include "cloudside/broker.h"
#include "cloudside/shadow_service.h"
#include "fakegrpc/fake_server.h"
#include "handler.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace pb = ::cloudlinkproto;

// The program waits 1 to 5 s before it serves.
constexpr auto kStartPatience = 30s;

class CloudlinkProcess : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Put("conf/amplifier.json", R"({"serial":"SN-1","platform":"imx8"})"); }

  std::unique_ptr<progtest::Program> Start(const std::vector<std::string>& extra = {},
                                           const progtest::Program::Env& peers = {}) {
    port_ = progtest::FreePort();
    std::vector<std::string> args = {"-http", std::to_string(port_), "-conf", folder_.PathOf("conf")};
    args.insert(args.end(), extra.begin(), extra.end());
    auto program =
        std::make_unique<progtest::Program>(CLOUDLINK_BINARY, args, progtest::NextRunFiles(folder_.Root()), peers);
    EXPECT_TRUE(program->Started()) << program->StartError();
    return program;
  }

  std::unique_ptr<pb::CloudlinkService::Stub> Connect(progtest::Program& program) {
    auto channel = progtest::Connect(port_, kStartPatience);
    EXPECT_TRUE(channel) << program.Err();
    return channel ? pb::CloudlinkService::NewStub(channel) : nullptr;
  }

  progtest::TempFolder folder_{"cloudlink_process"};
  int port_ = 0;
};

template <class Request, class Reply, class Stub>
grpc::Status Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                  const Request& request, Reply* reply) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 5s);
  return (stub.*method)(&context, request, reply);
}

pb::Integer Value(int value) {
  pb::Integer integer;
  integer.set_value(value);
  return integer;
}

TEST_F(CloudlinkProcess, ServesTheGatewaysCallsWithTheirRanges) {
  auto program = Start();
  auto stub = Connect(*program);
  ASSERT_TRUE(stub);
  using Stub = pb::CloudlinkService::Stub;
  struct Case {
    const char* name;
    grpc::Status (Stub::*method)(grpc::ClientContext*, const pb::Integer&, pb::Boolean*);
    int value;
    const char* error;  // "" for success
  };
  const Case cases[] = {
      {"report interval 4", &Stub::SetReportInterval, 4, "value not valid (allowed 5-3600)"},
      {"report interval 3601", &Stub::SetReportInterval, 3601, "value not valid (allowed 5-3600)"},
      {"report interval 5", &Stub::SetReportInterval, 5, ""},
      {"report interval 3600", &Stub::SetReportInterval, 3600, ""},
      {"startup delay 31", &Stub::SetStartupDelay, 31, "value not valid (allowed 5-30)"},
      {"startup delay 4", &Stub::SetStartupDelay, 4, "value not valid (allowed 5-30)"},
      {"startup delay 30", &Stub::SetStartupDelay, 30, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pb::Boolean reply;
    const grpc::Status status = Call(*stub, c.method, Value(c.value), &reply);
    if (*c.error == '\0') {
      EXPECT_TRUE(status.ok()) << status.error_message();
      EXPECT_TRUE(reply.value());
    } else {
      EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
      EXPECT_EQ(status.error_message(), c.error);
    }
  }
  pb::Integer interval;
  ASSERT_TRUE(Call(*stub, &Stub::GetReportInterval, pb::EmptyMessage(), &interval).ok());
  EXPECT_EQ(interval.value(), 3600);
  pb::Integer delay;
  ASSERT_TRUE(Call(*stub, &Stub::GetStartupDelay, pb::EmptyMessage(), &delay).ok());
  EXPECT_EQ(delay.value(), 30);
  EXPECT_THAT(folder_.Read("conf/mqtt.json"), HasSubstr(R"("reportinterval":3600,"startupdelay":30,)"));

  pb::TelemetryData telemetry;
  const grpc::Status no_client = Call(*stub, &Stub::GetTelemetry, pb::EmptyMessage(), &telemetry);
  EXPECT_EQ(no_client.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(no_client.error_message(), "client not connected");
  pb::Boolean flag;
  ASSERT_TRUE(Call(*stub, &Stub::IsBootstrapped, pb::EmptyMessage(), &flag).ok());
  EXPECT_FALSE(flag.value());
  ASSERT_TRUE(Call(*stub, &Stub::IsConnected, pb::EmptyMessage(), &flag).ok());
  EXPECT_FALSE(flag.value());
  pb::String website;
  ASSERT_TRUE(Call(*stub, &Stub::WebsiteAddress, pb::EmptyMessage(), &website).ok());
  EXPECT_THAT(website.value(), ::testing::StartsWith("https://"));

  EXPECT_EQ(program->Stop(SIGTERM), 0) << program->Err();
}

// True when another socket may bind `host` on the port: the program did not take every address.
bool CanBind(const char* host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host, &address.sin_addr);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

TEST_F(CloudlinkProcess, ABarePortListensOnLoopbackOnly) {
  auto program = Start();
  ASSERT_TRUE(Connect(*program));
  EXPECT_FALSE(CanBind("127.0.0.1", port_));
  EXPECT_TRUE(CanBind("127.0.0.2", port_));  // no wildcard bind holds the port
  EXPECT_EQ(program->Stop(SIGINT), 0);
}

TEST_F(CloudlinkProcess, StartFailuresEndTheProgramWithTheirLines) {
  {
    progtest::PortHolder busy(true);
    port_ = busy.Port();
    progtest::Program program(CLOUDLINK_BINARY, {"-http", std::to_string(busy.Port()), "-conf", folder_.PathOf("conf")},
                              progtest::NextRunFiles(folder_.Root()));
    EXPECT_EQ(program.Wait(kStartPatience), 1);
    EXPECT_THAT(program.Err(), HasSubstr("[FATAL] Error creating gRPC server : "));
  }
  folder_.Put("conf/amplifier.json", "{");
  auto program = Start();
  EXPECT_EQ(program->Wait(kStartPatience), 1);
  EXPECT_THAT(program->Err(), HasSubstr("[ERROR] Cannot read serial number : "));
  EXPECT_THAT(program->Err(), HasSubstr("[FATAL] Cannot initialize Cloudlink server struct : "));
}

TEST_F(CloudlinkProcess, TheHeartbeatOptionIsStoredAtEveryStart) {
  for (bool heartbeat : {true, true, false}) {
    auto program = Start(heartbeat ? std::vector<std::string>{"-heartbeat"} : std::vector<std::string>{});
    ASSERT_TRUE(Connect(*program));
    EXPECT_THAT(folder_.Read("conf/mqtt.json"), HasSubstr(heartbeat ? R"("heartbeat":true)" : R"("heartbeat":false)"));
    EXPECT_EQ(program->Stop(SIGTERM), 0);
  }
}

// Every daemon a connected cloudlink reaches, at one fake that answers each call with an empty reply.
progtest::Program::Env PeersAt(const std::string& address) {
  progtest::Program::Env env;
  for (const char* key : {"DSP", "NOTIFICATION", "TUNEPLAY", "BLUETOOTH", "NETWARDEN", "NETKEEPER", "UPKEEPER",
                          "DEVICEPRESET", "LABELSMITH"}) {
    env[std::string(key) + "_GRPC_SERVER_URL"] = address;
  }
  return env;
}

TEST_F(CloudlinkProcess, BootstrapsAgainstTheCloudsStandInAndConnectsToItsBroker) {
  auto pki = cloudside::MakePki(folder_.PathOf("pki"), "vantrel-SN-1");
  ASSERT_TRUE(pki) << pki.error().Text();
  const int broker_port = progtest::FreePort();
  cloudside::Broker broker(*pki, broker_port);
  ASSERT_EQ(broker.StartError(), "");
  cloudside::ShadowService shadow(*pki, broker_port);
  ASSERT_TRUE(shadow.WaitReady());
  cloudside::DeviceGrant grant = cloudside::GrantOf(*pki);
  grant.broker_port = broker_port;
  cloudside::BootstrapEndpoint endpoint(*pki, grant);
  endpoint.AnswerOnce(endpoint.Without("client-id"));  // the first attempt fails, the next one 5 to 9 s later succeeds
  fakegrpc::FakeServer peers;  // the other contracts' calls answer UNIMPLEMENTED at once
  ASSERT_NE(protofiles::Notification::descriptor(), nullptr);  // links the notification contract in
  folder_.Put("conf/mqtt.json", R"({"apibaseurl":")" + endpoint.BaseUrl() +
                                    R"(","bootstrapendpoint":"api/device/v1/bootstrap","heartbeat":false,)"
                                    R"("heartbeatinterval":30,"reboot-in-progress":false,"reportinterval":60,)"
                                    R"("startupdelay":6,"update-in-progress":false,"website":"https://portal.example.com"})");
  auto program = Start({"-verbose", "-trust", pki->ca, "-bootstrap-cert", pki->bootstrap.certificate,
                        "-bootstrap-key", pki->bootstrap.key, "-telemetry-file", folder_.PathOf("telemetry.json")},
                       PeersAt(peers.Address()));
  auto stub = Connect(*program);
  ASSERT_TRUE(stub);
  ASSERT_TRUE(endpoint.WaitForRequests(2, 60s)) << program->Err();
  using Stub = pb::CloudlinkService::Stub;
  auto flag_of = [&](grpc::Status (Stub::*method)(grpc::ClientContext*, const pb::EmptyMessage&, pb::Boolean*)) {
    pb::Boolean flag;
    EXPECT_TRUE(Call(*stub, method, pb::EmptyMessage(), &flag).ok());
    return flag.value();
  };
  bool connected = false;
  for (int attempt = 0; attempt < 600 && !connected; ++attempt) {  // the bootstrap, then the connection: at most 30 s
    connected = flag_of(&Stub::IsConnected);
    if (!connected) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(connected) << program->Err();
  // The connection notification.
  ASSERT_TRUE(peers.WaitForCalls("/protofiles.NotificationService/BroadcastNotification", 1));
  EXPECT_TRUE(flag_of(&Stub::IsBootstrapped));
  pb::TelemetryData telemetry;
  EXPECT_TRUE(Call(*stub, &Stub::GetTelemetry, pb::EmptyMessage(), &telemetry).ok());

  // SetReportInterval brings a full report to the shadow.
  pb::Boolean done;
  const grpc::Status set = Call(*stub, &Stub::SetReportInterval, Value(120), &done);
  ASSERT_TRUE(set.ok()) << set.error_message() << program->Err();
  // The report of the start may have gone out too, when the connection came before it was built.
  bool reported = false;
  for (std::size_t n = 1; n <= 2 && !reported && shadow.WaitForDocuments(n); ++n) {
    reported = shadow.Documents()[n - 1].payload.find(R"("client":{"reportInterval":{"value":120,"retval":100})") !=
               std::string::npos;
  }
  EXPECT_TRUE(reported) << program->Err();

  const auto requests = endpoint.Requests();
  EXPECT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/api/device/v1/bootstrap/SN-1");
    EXPECT_EQ(request.subject, "/CN=vantrel bootstrap identity");
  }
  EXPECT_EQ(program->Stop(SIGTERM), 0) << program->Err();
  EXPECT_THAT(program->Err(), HasSubstr("[ERROR] Cannot parse client-id from bootstrap response"));
  EXPECT_THAT(program->Err(), ::testing::Not(HasSubstr("PRIVATE KEY")));
}

TEST(CloudlinkCommandLineTest, VersionAndBadOptions) {
  auto version = basekit::Run({CLOUDLINK_BINARY, "-v"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->exit_status, 0);
  EXPECT_EQ(version->out, "2.4.1\n");
  auto bad = basekit::Run({CLOUDLINK_BINARY, "-nosuch"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->exit_status, 2);
  EXPECT_THAT(bad->err, HasSubstr("flag provided but not defined: -nosuch"));
}

}  // namespace
}  // namespace cloudlink
