// The stream clients' registry and the notification texts.

#include "src/registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "src/controller.h"

namespace btwarden {
namespace {

using namespace std::chrono_literals;

TEST(BtwardenRecords, NotificationTexts) {
  const Status status{.Name = "amp", .Mac = "DC:A6:32:01:02:03", .Powered = true, .Pairable = false,
                      .Discoverable = true, .Alias = "my_amp", .IsDongle = true, .AlwaysDiscoverable = false,
                      .SecurePairing = true, .Password = "123456", .DiscoverableTimeout = 0};
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {StatusJson(status),
       R"({"Name":"amp","Mac":"DC:A6:32:01:02:03","Powered":true,"Pairable":false,"Discoverable":true,"Alias":"my_amp","IsDongle":true,"AlwaysDiscoverable":false,"SecurePairing":true,"Password":"123456","DiscoverableTimeout":0})"},
      // The stream is relayed to the network: the PIN travels empty.
      {AdapterChange(status).Content,
       R"({"Name":"amp","Mac":"DC:A6:32:01:02:03","Powered":true,"Pairable":false,"Discoverable":true,"Alias":"my_amp","IsDongle":true,"AlwaysDiscoverable":false,"SecurePairing":true,"Password":"","DiscoverableTimeout":0})"},
      {NullController()->ReturnAdapterStatusNotification().Content,
       R"({"Name":"Unknown","Mac":"","Powered":false,"Pairable":false,"Discoverable":false,"Alias":"Unknown","IsDongle":false,"AlwaysDiscoverable":false,"SecurePairing":false,"Password":"","DiscoverableTimeout":0})"},
      {DiscoverableJson("countdown", 179), R"({"time":"countdown","countdown":179})"},
      {PairingJson(true, "Phone", "AA:BB:CC:DD:EE:01"), R"({"paired":true,"device":"Phone","mac":"AA:BB:CC:DD:EE:01"})"},
      {ConnectionJson(false, "Phone \"X\"", "AA"), R"({"connected":false,"device":"Phone \"X\"","mac":"AA"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(BtwardenRegistry, IdsOnlyGrowAndEveryOpenClientReceives) {
  basekit::Logger log;
  Registry registry(log);
  auto first = registry.Register();
  auto second = registry.Register();
  registry.Remove(first->id);
  auto third = registry.Register();
  EXPECT_NE(third->id, second->id);
  EXPECT_NE(third->id, first->id);
  EXPECT_TRUE(first->queue.Closed());

  std::vector<Notice> got_second, got_third;
  std::jthread reader_second([&] {
    for (int i = 0; i < 2; ++i) got_second.push_back(second->queue.Receive().value());
  });
  std::jthread reader_third([&] {
    for (int i = 0; i < 2; ++i) got_third.push_back(third->queue.Receive().value());
  });
  registry.Broadcast({.Hostname = "h", .MessageType = "a", .Content = "1"});
  registry.Broadcast({.Hostname = "h", .MessageType = "b", .Content = "2"});
  reader_second.join();
  reader_third.join();
  ASSERT_EQ(got_second.size(), 2u);
  EXPECT_EQ(got_second[1].MessageType, "b");
  EXPECT_EQ(got_third, got_second);
}

TEST(BtwardenRegistry, AClientThatTakesNothingIsEndedAndTheOthersGoOn) {
  basekit::Logger log;
  Registry registry(log, 50ms);
  bool ended = false;
  auto stuck = registry.Register([&] { ended = true; });
  auto reading = registry.Register();
  std::jthread reader([&] { EXPECT_EQ(reading->queue.Receive().value().MessageType, "x"); });
  registry.Broadcast({.Hostname = "", .MessageType = "x", .Content = ""});
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(stuck->queue.Closed());
  EXPECT_EQ(registry.Size(), 1u);

  // A client whose stream ended holds no broadcast up at all.
  registry.Remove(reading->id);
  registry.Broadcast({.Hostname = "", .MessageType = "y", .Content = ""});
  EXPECT_EQ(registry.Size(), 0u);
}

}  // namespace
}  // namespace btwarden
