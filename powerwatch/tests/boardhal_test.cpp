// The hardware daemon's wrapper against a scripted fake of the HAL contract: how replies are read,
// the defaults, the log lines, and calls from several tasks while the connection is refreshed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "service.pb.h"
#include "src/boardhal.h"
#include "support.h"

namespace powerwatch {
namespace {

namespace hal = ::serverProtoFiles;

// The fake selects its scripted replies and recorded requests by full method path, so these must
// match the contract's package, service and method names exactly.
constexpr std::string_view kGetPower = "/serverProtoFiles.DeviceFunctions/GetPower";
constexpr std::string_view kPower = "/serverProtoFiles.DeviceFunctions/Power";
constexpr std::string_view kChannels = "/serverProtoFiles.DspFunctions/GetNumberOfChannels";
constexpr std::string_view kStart = "/serverProtoFiles.DspFunctions/StartAutosendData";
constexpr std::string_view kStop = "/serverProtoFiles.DspFunctions/StopAutosendData";

// The type stays "bool" even where a test sends a channel count; "8" is still read as 8, so the
// client must not insist on a matching type.
hal::GenericResponse Result(std::string result) {
  hal::GenericResponse reply;
  reply.set_type("bool");
  reply.set_result(std::move(result));
  return reply;
}

TEST(BoardhalClientTest, ReadsThePowerStateAsBooleanText) {
  fakegrpc::FakeServer fake;
  testing::LogLines log;
  BoardhalClient client(fake.Address(), log.logger());
  struct Case {
    const char* result;
    bool ok;
    bool on;
  };
  // Text that is no boolean, such as "standby", has to come back as an error and not as off.
  for (const Case& c : {Case{"true", true, true}, Case{"TRUE", true, true}, Case{"0", true, false},
                        Case{"false", true, false}, Case{"standby", false, false}}) {
    // Both methods get the same text, because reading the state and setting it must interpret the
    // reply alike. Each reply serves one call, so every row scripts its own pair.
    fake.ReplyOnce(kGetPower, Result(c.result));
    fake.ReplyOnce(kPower, Result(c.result));
    const auto get = client.GetAmplifierPowerStatus();
    const auto set = client.SetAmplifierPowerStatus(true);
    ASSERT_EQ(get.has_value(), c.ok) << c.result;
    ASSERT_EQ(set.has_value(), c.ok) << c.result;
    if (c.ok) {
      EXPECT_EQ(*get, c.on) << c.result;
      EXPECT_EQ(*set, c.on) << c.result;
    }
  }
  fake.FailOnce(kGetPower, grpc::StatusCode::UNAVAILABLE, "board busy");
  EXPECT_EQ(client.GetAmplifierPowerStatus().error().Text(), "rpc error: code = Unavailable desc = board busy");

  (void)client.SetAmplifierPowerStatus(false);  // the fake answers no state: only the request counts
  const auto requests = fake.Requests<hal::SingleParameterRequest>(kPower);
  // Five requests come from the rows above and one from the last call. The first asked for on and
  // is sent as "1", the last asked for off and is sent as "0".
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests.front().parameter(), "1");
  EXPECT_EQ(requests.back().parameter(), "0");
}

TEST(BoardhalClientTest, TheNumberOfChannelsDefaultsToFour) {
  fakegrpc::FakeServer fake;
  testing::LogLines log;
  BoardhalClient client(fake.Address(), log.logger());
  fake.ReplyOnce(kChannels, Result("8"));
  EXPECT_EQ(client.GetNumberOfChannels(), 8);
  // A reply that is no number and a failed call both end in 4, but each logs its own message, so
  // the log tells the two apart.
  fake.ReplyOnce(kChannels, Result("eight"));
  EXPECT_EQ(client.GetNumberOfChannels(), 4);
  EXPECT_EQ(log.Count(R"([ERROR] Cannot cast number of channels eight into an integer, defaulting to 4 : strconv.Atoi: parsing "eight": invalid syntax)"), 1)
      << log.All();
  fake.FailOnce(kChannels, grpc::StatusCode::UNAVAILABLE, "down");
  EXPECT_EQ(client.GetNumberOfChannels(), 4);
  EXPECT_EQ(log.Count("[ERROR] Cannot get number of channels, defaulting to 4 : rpc error: code = Unavailable desc = down"), 1)
      << log.All();
}

TEST(BoardhalClientTest, AutosendFailuresAreLoggedAndReturned) {
  fakegrpc::FakeServer fake;
  testing::LogLines log;
  BoardhalClient client(fake.Address(), log.logger());
  ASSERT_TRUE(client.StartAutosend("CHL001", "INPUT"));
  const auto sent = fake.Requests<hal::DoubleParameterRequest>(kStart).at(0);
  // The channel goes first and the table second. Both are plain strings, so only these checks
  // would notice a swap.
  EXPECT_EQ(sent.parameter1(), "CHL001");
  EXPECT_EQ(sent.parameter2(), "INPUT");

  fake.FailOnce(kStart, grpc::StatusCode::UNKNOWN, "wrong table");
  EXPECT_EQ(client.StartAutosend("CHL001", "INPUT").error().Text(), "rpc error: code = Unknown desc = wrong table");
  EXPECT_EQ(log.Count("[ERROR] Cannot start autosends for channel CHL001, section INPUT : rpc error: code = Unknown desc = wrong table"), 1)
      << log.All();
  fake.FailOnce(kStop, grpc::StatusCode::UNKNOWN, "not started");
  EXPECT_FALSE(client.StopAutosend("CHL002", "INPUT"));
  EXPECT_EQ(log.Count("[ERROR] Cannot stop autosends for channel CHL002, section INPUT : rpc error: code = Unknown desc = not started"), 1)
      << log.All();
}

TEST(BoardhalClientTest, CallsFromSeveralTasksShareTheRefreshedConnection) {
  testing::LogLines log;
  // Held by pointer so that the fake can be destroyed and rebuilt while the client lives on. The
  // address is copied first, because it is needed after the fake is gone.
  std::unique_ptr<fakegrpc::FakeServer> fake = std::make_unique<fakegrpc::FakeServer>();
  const std::string address = fake->Address();
  fake->Reply(kGetPower, Result("true"));
  BoardhalClient client(address, log.logger());
  std::vector<std::jthread> tasks;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&] {
      for (int i = 0; i < 20; ++i) ok += client.GetAmplifierPowerStatus().value_or(false) ? 1 : 0;
    });
  }
  // Clearing the vector joins the four tasks, so the counter is final and the log complete before
  // they are checked: 4 tasks with 20 calls each make 80.
  tasks.clear();
  EXPECT_EQ(ok, 80);
  const int refreshes = log.Count("[WARNING] Connection to " + address + " not ready, refreshing ...");
  // Only a lower bound is checked, since the number of refreshes depends on how the four tasks
  // interleave.
  EXPECT_GE(refreshes, 1) << "the lazily dialled connection is not ready before the first call";

  // The daemon goes away and comes back at the same address: the calls reach it again.
  fake.reset();
  EXPECT_FALSE(client.GetAmplifierPowerStatus());
  fake = std::make_unique<fakegrpc::FakeServer>(address);
  fake->Reply(kGetPower, Result("0"));
  // The first fake answered "true" and this one answers "0", so a state remembered from before the
  // restart would fail here.
  EXPECT_EQ(client.GetAmplifierPowerStatus(), false);
  EXPECT_GT(log.Count("not ready, refreshing"), refreshes);
}

}  // namespace
}  // namespace powerwatch
