// The bootstrap stand-in seen with the curl command: it takes only clients of the test CA, answers
// from its script and logs what it saw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "basekit/process.h"
#include "cloudside/bootstrap_endpoint.h"
#include "progtest/temp_folder.h"

namespace cloudside {
namespace {

using ::testing::HasSubstr;

// Each test gets its own freshly issued certificates in a temporary folder, with device-7 as the
// device's common name.
class BootstrapEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = MakePki(folder_.PathOf("pki"), "device-7");
    ASSERT_TRUE(made) << made.error().Text();
    pki_ = *made;
  }

  // Only a curl that could not be run counts as a test failure here. A non-zero exit status is
  // returned to the caller, which is how the test observes a refused handshake. A null identity
  // sends no client certificate.
  basekit::Completed Curl(const std::string& url, const CertifiedKey* identity) {
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "20", "--cacert", pki_.ca, url};
    if (identity) argv.insert(argv.end(), {"--cert", identity->certificate, "--key", identity->key});
    auto ran = basekit::Run(argv);
    EXPECT_TRUE(ran) << ran.error().Text();
    return ran ? *ran : basekit::Completed{};
  }

  progtest::TempFolder folder_{"cloudside"};
  Pki pki_;
};

TEST_F(BootstrapEndpointTest, AnswersClientsOfTheTestCaFromItsScript) {
  BootstrapEndpoint endpoint(pki_, GrantOf(pki_));
  // The two scripted answers are used up in this order, one per request: SN-1 gets the grant
  // without a port and SN-2 the one with the port as a string. SN-3 finds the script empty and
  // gets the full grant.
  endpoint.AnswerOnce(endpoint.Without("broker.port"));
  endpoint.AnswerOnce(endpoint.PortAsText());

  const auto without_port = nlohmann::json::parse(Curl(endpoint.BaseUrl() + "/a/b/SN-1", &pki_.bootstrap).out);
  EXPECT_FALSE(without_port["broker"].contains("port"));
  const auto port_as_text = nlohmann::json::parse(Curl(endpoint.BaseUrl() + "/a/b/SN-2", &pki_.bootstrap).out);
  EXPECT_EQ(port_as_text["broker"]["port"], "8883");
  const auto six = nlohmann::json::parse(Curl(endpoint.BaseUrl() + "/a/b/SN-3", &pki_.device).out);
  EXPECT_EQ(six["client-id"], "device-7");
  EXPECT_EQ(six["shadow-prefix"], "devices/device-7/shadow");
  EXPECT_THAT(six["key"].get<std::string>(), HasSubstr("PRIVATE KEY"));

  // No client certificate, or one from another CA: the handshake fails and nothing is logged.
  EXPECT_NE(Curl(endpoint.BaseUrl() + "/a/b/SN-4", nullptr).exit_status, 0);
  EXPECT_NE(Curl(endpoint.BaseUrl() + "/a/b/SN-5", &pki_.other_ca_server).exit_status, 0);

  const auto requests = endpoint.Requests();
  // Only SN-1 to SN-3 are logged. The subjects show which certificate each client presented, so
  // the last entry carries the device's name.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/a/b/SN-1");
  EXPECT_EQ(requests[0].subject, "/CN=vantrel bootstrap identity");
  EXPECT_EQ(requests[2].subject, "/CN=device-7");
}

}  // namespace
}  // namespace cloudside
