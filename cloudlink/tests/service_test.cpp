// CloudlinkServer: the answers of the cloud link's own contract, before and after a client exists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "bootstrap/bootstrap_manager.h"
#include "config/settings.h"
#include "progtest/temp_folder.h"
#include "service/cloudlink_service.h"
#include "support.h"

namespace cloudlink {
namespace {

using testing::FakeCloudClient;

TEST(CloudlinkServerTest, AClientOnceBuiltAnswersAndTakesTheFullReport) {
  progtest::TempFolder folder("cloudlink_service");
  testing::LogLines log;
  SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));
  BootstrapManager bootstrap(log.logger(), "SN-1", "https://127.0.0.1:1/bootstrap", {});
  CloudlinkServer server(settings, log.logger(), bootstrap);

  // Before a client: the value is stored and no report goes anywhere.
  ASSERT_TRUE(server.SetReportInterval(120));
  EXPECT_EQ(server.GetReportInterval(), 120);
  EXPECT_FALSE(server.IsConnected());
  EXPECT_EQ(server.GetTelemetry().error().Text(), "client not connected");

  auto client = std::make_shared<FakeCloudClient>();
  server.SetClient(client);
  EXPECT_FALSE(server.IsBootstrapped());  // the flag is the bootstrap's alone
  ASSERT_TRUE(server.SetReportInterval(300));
  EXPECT_EQ(client->reports.load(), 1);
  EXPECT_FALSE(server.SetReportInterval(4));
  EXPECT_EQ(client->reports.load(), 1);
  ASSERT_TRUE(server.SetStartupDelay(10));
  EXPECT_EQ(client->reports.load(), 1);  // the start-up delay sends no report
  EXPECT_FALSE(server.IsConnected());
  client->connected = true;
  EXPECT_TRUE(server.IsConnected());
  auto telemetry = server.GetTelemetry();
  ASSERT_TRUE(telemetry);
  EXPECT_EQ(telemetry->DateBegin, "begin");
  EXPECT_EQ(telemetry->SentMessages, 3);
  EXPECT_THAT(log.All(), ::testing::HasSubstr(
                             "[WARNING] Cannot set report interval to 4, allowed values must be between 5 and 3600\n"));
}

TEST(CloudlinkServerTest, AFailedSaveFailsTheCallWithItsError) {
  progtest::TempFolder folder("cloudlink_service");
  testing::LogLines log;
  SettingsHandler settings(log.logger(), folder.PathOf("gone/mqtt.json"));
  BootstrapManager bootstrap(log.logger(), "SN-1", "https://127.0.0.1:1/bootstrap", {});
  CloudlinkServer server(settings, log.logger(), bootstrap);
  auto set = server.SetStartupDelay(20);
  ASSERT_FALSE(set);
  EXPECT_THAT(log.All(), ::testing::HasSubstr("[ERROR] Cannot save value into configuration : " + set.error().Text()));
}

}  // namespace
}  // namespace cloudlink
