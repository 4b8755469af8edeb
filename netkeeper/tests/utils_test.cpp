// Counters and forwarding, inside the test's own network namespace (its ip_forward is its own).

#include <gtest/gtest.h>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "progtest/temp_folder.h"
#include "src/utils/counters.h"
#include "src/utils/forwarding.h"

namespace netkeeperd::utils {
namespace {

TEST(Counters, TheUnitRule) {
  const std::pair<int64_t, int32_t> cases[] = {
      {1572864, 2}, {1572863, 1}, {524287, 0}, {524288, 1}, {0, 0}, {1048576, 1}, {-1572864, -2},
  };
  for (const auto& [bytes, mebibytes] : cases) EXPECT_EQ(Mebibytes(bytes), mebibytes) << bytes;
  EXPECT_EQ((RxTx{1572864, 524287}.RxMega()), 2);
  EXPECT_EQ((RxTx{1572864, 524287}.TxMega()), 0);
}

TEST(Counters, StatisticsFilesThroughCat) {
  progtest::TempFolder folder("netkeeper_counters");
  folder.Put("eth0/statistics/rx_bytes", "4096\n");
  folder.Put("eth0/statistics/tx_bytes", "1572864\n");
  folder.Put("odd0/statistics/rx_bytes", "lots\n");
  folder.Put("odd0/statistics/tx_bytes", "12 \n");
  const CounterPaths paths{.cat = "/bin/cat", .sys_class_net = folder.Root()};
  EXPECT_EQ(GetRxTxForInterface("eth0", paths), (RxTx{4096, 1572864}));
  EXPECT_EQ(GetRxTxForInterface("odd0", paths), (RxTx{0, 0}));
  EXPECT_EQ(GetRxTxForInterface("gone0", paths), (RxTx{0, 0}));
  // The kernel's own files: loopback of this namespace exists, a gone interface does not.
  EXPECT_EQ(GetRxTxForInterface("gone0"), (RxTx{0, 0}));
  InterfaceCounters table;
  table.Store("eth0", {1, 2});
  table.Store("eth0", {3, 4});
  EXPECT_EQ(table.Load("eth0"), (RxTx{3, 4}));
  EXPECT_FALSE(table.Load("wlan0"));
}

TEST(Forwarding, TheFileTheKernelAndAFailedWrite) {
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  progtest::TempFolder folder("netkeeper_forwarding");
  Forwarding forwarding(log, {.file = folder.PathOf("98-ipv4-custom-forwarding.conf"), .sysctl = "/sbin/sysctl"});
  for (int value : {1, 0, 1}) {
    ASSERT_TRUE(forwarding.SetIpv4Forwarding(value));
    EXPECT_EQ(folder.Read("98-ipv4-custom-forwarding.conf"), "net.ipv4.ip_forward = " + std::to_string(value));
    EXPECT_EQ(folder.Read("98-ipv4-custom-forwarding.conf").size(), 23u);
    EXPECT_EQ(forwarding.GetIpv4Forwarding().value(), value == 1);
  }
  // A file that cannot be written: its error, and sysctl never runs (its path would fail otherwise).
  Forwarding broken(log, {.file = folder.PathOf("missing/folder/file.conf"), .sysctl = "/nonexistent/sysctl"});
  auto failed = broken.SetIpv4Forwarding(0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text().find("/nonexistent/sysctl"), std::string::npos) << failed.error().Text();
  EXPECT_TRUE(forwarding.GetIpv4Forwarding().value());  // still on
}

}  // namespace
}  // namespace netkeeperd::utils
