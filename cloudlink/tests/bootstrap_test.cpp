// The bootstrap against the cloud's stand-in over mutual TLS: the replies it takes and refuses, the
// servers it refuses, the time-out, the retry task on a manual clock, and the broker's ping.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "basekit/clock.h"
#include "bootstrap/bootstrap_manager.h"
#include "bootstrap/broker.h"
#include "cloudside/bootstrap_endpoint.h"
#include "config/settings.h"
#include "progtest/port.h"
#include "progtest/temp_folder.h"
#include "service/cloudlink_service.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Answer = cloudside::BootstrapAnswer;
using Endpoint = cloudside::BootstrapEndpoint;

// Has no leading slash, as BootstrapUrl joins it to the base address. The requests then arrive at
// /api/device/v1/bootstrap/SN-1.
constexpr const char* kEndpoint = "api/device/v1/bootstrap";

// Gives each test a manager with a matching certificate and key, the CA to check servers against,
// and one log. The keys and certificates come from a shared set that the fixture points to but
// does not own.
class BootstrapTest : public ::testing::Test {
 protected:

  BootstrapFiles Files() const {
    return {.certificate = pki_->bootstrap.certificate, .key = pki_->bootstrap.key, .trust_anchors = pki_->ca};
  }
  std::unique_ptr<BootstrapManager> Manager(const std::string& base, BootstrapFiles files) {
    return std::make_unique<BootstrapManager>(log_.logger(), "SN-1", BootstrapUrl(base, kEndpoint), std::move(files));
  }
  std::unique_ptr<BootstrapManager> Manager(const Endpoint& endpoint) { return Manager(endpoint.BaseUrl(), Files()); }

  const cloudside::Pki* pki_ = &testing::SharedPki();
  // Collects the lines of every manager a test creates, so a test that looks at one attempt takes
  // the last line.
  testing::LogLines log_;
};

TEST_F(BootstrapTest, TakesTheSixKeysAndRefusesARepliesWithOneMissing) {
  Endpoint endpoint(*pki_, cloudside::GrantOf(*pki_));
  Answer null_client_id = endpoint.SixKeys();
  // The 14 characters are the twelve of the client id and its two quotes, which leaves a bare null
  // in the JSON. If the id were not in the body, replace would throw and the test would fail.
  null_client_id.body.replace(null_client_id.body.find("\"vantrel-SN-1\""), 14, "null");
  struct Case {
    const char* name;
    Answer answer;
    const char* error;  // "" when taken
    std::int64_t port;
    const char* client_id;
  };
  // A key has to be present, but its value may be null, which gives an empty client id. The HTTP
  // status does not decide: an error status with all six keys is taken. After a refusal nothing is
  // kept, so the port is 0 even where the reply had one. Text that is not JSON fails at the host,
  // the same error as a reply without it.
  const Case cases[] = {
      {"six keys", endpoint.SixKeys(), "", 8883, "vantrel-SN-1"},
      {"port as text", endpoint.PortAsText(), "", 8883, "vantrel-SN-1"},
      {"error status with six keys", endpoint.ErrorStatus(), "", 8883, "vantrel-SN-1"},
      {"explicit null", null_client_id, "", 8883, ""},
      {"no host", endpoint.Without("broker.hostname"), "Cannot parse broker host from bootstrap response", 0, ""},
      {"no port", endpoint.Without("broker.port"), "Cannot parse broker port from bootstrap response", 0, ""},
      {"no client id", endpoint.Without("client-id"), "Cannot parse client-id from bootstrap response", 0, ""},
      {"no certificate", endpoint.Without("certificate"), "Cannot parse certificate from bootstrap response", 0, ""},
      {"no key", endpoint.Without("key"), "Cannot parse key from bootstrap response", 0, ""},
      {"no prefix", endpoint.Without("shadow-prefix"), "Cannot parse shadow-prefix from bootstrap response", 0, ""},
      {"not json", endpoint.NotJson(), "Cannot parse broker host from bootstrap response", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint.Answer(c.answer);
    // A new manager for each case, so no field of an earlier reply can show up in the next.
    auto manager = Manager(endpoint);
    auto done = manager->Bootstrap();
    EXPECT_EQ(done ? "" : done.error().Text(), c.error);
    EXPECT_EQ(manager->Authenticated(), *c.error == '\0');
    const BootstrapReply reply = manager->Reply();
    EXPECT_EQ(reply.BrokerPort, c.port);
    EXPECT_EQ(reply.ClientID, c.client_id);
    if (*c.error == '\0') {
      EXPECT_EQ(reply.BrokerHostname, "127.0.0.1");
      EXPECT_EQ(reply.ShadowPrefix, "devices/vantrel-SN-1/shadow");
      EXPECT_EQ(reply.PrivateKey, cloudside::ReadPem(pki_->device.key));  // kept as given
    } else {
      EXPECT_THAT(log_.All(), HasSubstr(std::string("[ERROR] ") + c.error + "\n"));
    }
  }
  const auto requests = endpoint.Requests();
  // One request per case also shows that a refused reply is not retried by Bootstrap itself.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/api/device/v1/bootstrap/SN-1");
    // The subject is that of the client certificate shown in the TLS handshake: the bootstrap
    // identity, not the device identity that the reply delivers.
    EXPECT_EQ(request.subject, "/CN=vantrel bootstrap identity");
  }
  // Looks through the log of all cases at once, the taken ones included, whose replies contain a
  // private key.
  EXPECT_THAT(log_.All(), Not(HasSubstr("PRIVATE KEY")));
}

TEST_F(BootstrapTest, RefusesServersItCannotTrustAndIdentitiesThatAreNoPair) {
  using Which = Endpoint::ServerCertificate;
  Endpoint other_ca(*pki_, cloudside::GrantOf(*pki_), Which::kOtherCa);
  Endpoint other_host(*pki_, cloudside::GrantOf(*pki_), Which::kOtherHost);
  BootstrapFiles mismatched = Files();
  // Leaves the bootstrap certificate in place, so the two files are each readable but do not
  // belong together.
  mismatched.key = pki_->device.key;
  BootstrapFiles missing = Files();
  missing.certificate = pki_->folder + "/nosuch.pem";
  struct Case {
    const char* name;
    std::string base;
    BootstrapFiles files;
    std::string line;
  };
  // The two cases with a bad key pair fail while the files are loaded, before a connection is
  // made. The others fail in the call, and all three log the same beginning; the checks after the
  // loop tell their reasons apart.
  const Case cases[] = {
      {"server of another CA", other_ca.BaseUrl(), Files(), "[ERROR] Cannot call bootstrap endpoint "},
      {"server of another host name", other_host.BaseUrl(), Files(), "[ERROR] Cannot call bootstrap endpoint "},
      {"key of another certificate", other_ca.BaseUrl(), mismatched,
       "[ERROR] Cannot load keypair : the private key does not match the certificate"},
      {"no certificate file", other_ca.BaseUrl(), missing,
       "[ERROR] Cannot load keypair : open " + missing.certificate + ": no such file or directory"},
      {"plain http", "http://127.0.0.1:" + std::to_string(other_ca.Port()), Files(),
       "[ERROR] Cannot call bootstrap endpoint "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = Manager(c.base, c.files);
    EXPECT_FALSE(manager->Bootstrap());
    EXPECT_FALSE(manager->Authenticated());
    EXPECT_THAT(log_.Lines().back(), HasSubstr(c.line));
  }
  // The handshake breaks off before the HTTP request is sent, so a refused server does not even
  // learn the path.
  EXPECT_TRUE(other_ca.Requests().empty());
  EXPECT_TRUE(other_host.Requests().empty());
  EXPECT_THAT(log_.All(), HasSubstr("SSL certificate problem"));
  EXPECT_THAT(log_.All(), HasSubstr("no alternative certificate subject name matches target host name"));
  EXPECT_THAT(log_.All(), HasSubstr("Protocol \"http\" not supported"));
}

// The connection itself succeeds, so a limit on connecting alone would not end this attempt; the
// limit has to cover the handshake and the reply too.
TEST_F(BootstrapTest, AListenerThatNeverAnswersEndsTheAttemptWithTheTimeOut) {
  progtest::PortHolder silent(true);  // accepts connections, never says a word
  auto manager = Manager("https://127.0.0.1:" + std::to_string(silent.Port()), Files());
  const auto began = std::chrono::steady_clock::now();
  auto done = manager->Bootstrap();
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error().Text(), HasSubstr("Timeout was reached"));
  EXPECT_THAT(log_.All(), HasSubstr("[ERROR] Cannot call bootstrap endpoint https://127.0.0.1:" +
                                    std::to_string(silent.Port()) + "/api/device/v1/bootstrap : Timeout was reached"));
  EXPECT_GE(took, 4s);  // the whole exchange's limit of 5 s, not an earlier give-up
}

TEST_F(BootstrapTest, RetriesFiveToNineSecondsApartUntilOneSucceedsThenBuildsTheClientOnce) {
  Endpoint endpoint(*pki_, cloudside::GrantOf(*pki_));
  // Each of these answers serves one attempt, in this order. The third attempt gets the endpoint's
  // regular answer and succeeds.
  endpoint.AnswerOnce(endpoint.Without("key"));
  endpoint.AnswerOnce(endpoint.NotJson());
  progtest::TempFolder folder("cloudlink_retry");
  SettingsHandler settings(log_.logger(), folder.PathOf("mqtt.json"));
  auto manager = Manager(endpoint);
  CloudlinkServer server(settings, log_.logger(), *manager);
  basekit::ManualClock clock;
  std::vector<int> spreads = {0, 4};  // the random part of each wait: 5 s, then 9 s
  // Atomic because the task draws on its own thread while the test reads the count on this one.
  std::atomic<int> draws{0};
  const RandomSource random = [&](int low, int high) {
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 4);
    // at() throws on a third draw, so a wait that is not expected cannot go unnoticed.
    return spreads.at(draws++);
  };
  auto client = std::make_shared<testing::FakeCloudClient>();
  std::atomic<int> built{0};
  const CloudClientFactory factory = [&](BootstrapManager& bootstrapped) -> basekit::Result<std::shared_ptr<CloudClient>> {
    EXPECT_TRUE(bootstrapped.Authenticated());
    ++built;
    return client;
  };
  // TryBootstrap blocks on the manual clock, so it needs a thread of its own for the test to move
  // the time. It is declared after everything it refers to: if an assertion leaves the test early,
  // the jthread asks for a stop and joins before those objects are destroyed.
  std::jthread task([&](std::stop_token stop) { server.TryBootstrap(clock, random, factory, stop); });

  for (const auto wait : {5s, 9s}) {
    const std::size_t attempts = endpoint.Requests().size() + 1;
    ASSERT_TRUE(endpoint.WaitForRequests(attempts));
    // The time may only move once the task is asleep, or it would pass before the wait has begun.
    clock.WaitForSleepers(1);
    // Stops one second short, at 4 s of 5 and then 8 s of 9, to show that the attempt does not
    // come early.
    clock.Advance(wait - 1s);
    EXPECT_EQ(clock.Sleepers(), 1u);  // not yet
    EXPECT_EQ(endpoint.Requests().size(), attempts);
    clock.Advance(1s);
  }
  task.join();  // the task ends with the success
  EXPECT_EQ(endpoint.Requests().size(), 3u);
  // One draw for each of the two failures, and none after the success.
  EXPECT_EQ(draws.load(), 2);
  EXPECT_EQ(built.load(), 1);
  EXPECT_EQ(client->connects.load(), 1);
  EXPECT_TRUE(server.IsBootstrapped());
  EXPECT_TRUE(server.GetTelemetry());
  EXPECT_THAT(log_.All(), HasSubstr("[INFO] Try bootstrap ...\n"));
  EXPECT_THAT(log_.All(), HasSubstr("[INFO] Bootstrap failed, retry in a while ...\n"));
}

TEST_F(BootstrapTest, AClientThatCannotBeBuiltLeavesTheServiceBootstrappedAndUnconnected) {
  Endpoint endpoint(*pki_, cloudside::GrantOf(*pki_));
  progtest::TempFolder folder("cloudlink_retry");
  SettingsHandler settings(log_.logger(), folder.PathOf("mqtt.json"));
  auto manager = Manager(endpoint);
  CloudlinkServer server(settings, log_.logger(), *manager);
  basekit::ManualClock clock;
  int built = 0;
  // Runs on the test's own thread: the first attempt succeeds, so nothing sleeps on the clock and
  // the random source is not needed. The empty stop token can never ask for a stop.
  server.TryBootstrap(clock, [](int, int) { return 0; },
                      [&](BootstrapManager&) -> basekit::Result<std::shared_ptr<CloudClient>> {
                        ++built;
                        return basekit::Fail("no session");
                      },
                      {});
  // A client that cannot be built is not tried again, and the bootstrap before it is not undone.
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(server.IsBootstrapped());
  EXPECT_FALSE(server.IsConnected());
  EXPECT_EQ(server.GetTelemetry().error().Text(), "client not connected");
  EXPECT_THAT(log_.All(), HasSubstr("[ERROR] Cannot create cloud client : no session\n"));
}

TEST(BrokerPingTest, AnswersFromThePingOutputAndStatus) {
  progtest::TempFolder folder("cloudlink_ping");
  const std::string arguments = folder.PathOf("arguments");
  auto script = [&](const std::string& name, const std::string& body) {
    // The shell's printf repeats its format for each argument, so every argument ends in a bar and
    // its limits can be seen. Each run overwrites the file.
    const std::string path = folder.Put(name, "#!/bin/sh\nprintf '%s|' \"$@\" > " + arguments + "\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  };
  struct Case {
    const char* name;
    std::string program;
    std::string address;
    const char* answer;  // "true", "false" or the error
    const char* line;
  };
  // The unreachable script ends with status 0, so its answer false can only come from the text it
  // prints. For the missing program any error text is accepted, and the log line is what gets
  // checked.
  const Case cases[] = {
      {"real ping on loopback", std::string(kPingProgram), "127.0.0.1", "true",
       "[INFO] Destination 127.0.0.1 can be reached\n"},
      {"unreachable", script("unreachable", "echo 'From 192.0.2.1 icmp_seq=1 Destination Host Unreachable'\n"),
       "192.0.2.9", "false", "[INFO] Destination 192.0.2.9 is unreachable\n"},
      {"failing", script("failing", "exit 2\n"), "192.0.2.9", "exit status 2",
       "[ERROR] Cannot execute ping command : exit status 2\n"},
      {"missing", folder.PathOf("nosuch"), "192.0.2.9", "", "[ERROR] Cannot execute ping command : fork/exec "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogLines log;
    const Broker broker{.Address = c.address, .Port = 8883, .PingProgram = c.program};
    auto answer = broker.Ping(log.logger());
    // Three outcomes in one text: an error stays apart from the answer false, which means that
    // ping ran and found the destination unreachable.
    const std::string text = !answer ? answer.error().Text() : *answer ? "true" : "false";
    EXPECT_THAT(text, HasSubstr(c.answer));
    EXPECT_THAT(log.All(), HasSubstr(c.line));
  }
  // Written by the failing script, the last one that ran. Each option and its number arrive as a
  // single argument with a space inside, after the address.
  EXPECT_EQ(folder.Read("arguments"), "192.0.2.9|-c 2|-i 1|-w 5|");
}

}  // namespace
}  // namespace cloudlink
