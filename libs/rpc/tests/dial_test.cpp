#include "rpc/dial.h"

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "numbers_service.h"

namespace rpc {
namespace {

using namespace std::chrono_literals;

// Sets or clears one environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(AddressTest, EveryKeyHasItsFixedLoopbackDefault) {
  const std::map<std::string, std::string> expected = {
      {"NOTIFICATION", "127.0.0.1:5000"}, {"DSP", "127.0.0.1:60060"},        {"ITEMSTORE", "127.0.0.1:9878"},
      {"LABELSMITH", "127.0.0.1:9876"},   {"PEERSCOUT", "127.0.0.1:4569"},   {"CLOUDLINK", "127.0.0.1:8686"},
      {"BLUETOOTH", "127.0.0.1:60000"},   {"HEALTHDOC", "127.0.0.1:9999"},   {"POWERWATCH", "127.0.0.1:9877"},
      {"NETKEEPER", "127.0.0.1:60066"},   {"NETWARDEN", "127.0.0.1:4567"},   {"DEVICEPRESET", "127.0.0.1:8585"},
      {"TUNEPLAY", "127.0.0.1:9898"},     {"KEYACTOR", "127.0.0.1:1472"},    {"TIMETABLER", "127.0.0.1:23449"},
      {"BUTTONS", "127.0.0.1:6666"},      {"SYSTEMHAND", "127.0.0.1:49111"}, {"NDI", "127.0.0.1:50051"},
      {"UPKEEPER", "127.0.0.1:7777"},
  };
  std::map<std::string, std::string> table;
  for (const auto& entry : AddressTable()) table.emplace(entry.key, entry.address);
  EXPECT_EQ(table, expected);
  for (const auto& [key, address] : expected) {
    ScopedEnv no_override(key + "_GRPC_SERVER_URL", nullptr);
    EXPECT_EQ(Address(key), address) << key;
  }
}

TEST(AddressTest, TheEnvironmentOverridesTheDefault) {
  struct Case {
    const char* key;
    const char* value;  // of DSP_GRPC_SERVER_URL; nullptr leaves it unset
    std::string address;
  };
  const Case cases[] = {
      {"DSP", nullptr, "127.0.0.1:60060"},
      {"dsp", nullptr, "127.0.0.1:60060"},  // keys are upper-cased first
      {"DSP", "127.0.0.1:41234", "127.0.0.1:41234"},
      {"Dsp", "unix:/tmp/hal.sock", "unix:/tmp/hal.sock"},  // taken unchanged
      {"DSP", "", "127.0.0.1:60060"},                       // empty counts as unset
  };
  for (const auto& c : cases) {
    ScopedEnv env("DSP_GRPC_SERVER_URL", c.value);
    EXPECT_EQ(Address(c.key), c.address) << c.key << " with " << (c.value ? c.value : "(unset)");
  }
}

TEST(AddressTest, AnUnknownKeyIsAnErrorNamingItAsGiven) {
  ScopedEnv no_override("NOSUCHPEER_GRPC_SERVER_URL", nullptr);
  const auto address = Address("NoSuchPeer");
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().Text(), "no configuration found for server NoSuchPeer");

  ScopedEnv override("NOSUCHPEER_GRPC_SERVER_URL", "127.0.0.1:1");
  EXPECT_EQ(Address("NoSuchPeer"), "127.0.0.1:1");
}

TEST(DialTest, DiallingIsLazyAndCallsFailWhileThePeerIsDown) {
  testing::RefusingPort down;
  ASSERT_NE(down.Port(), 0);
  auto channel = Dial(fmt::format("127.0.0.1:{}", down.Port()));
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->GetState(false), GRPC_CHANNEL_IDLE);  // nothing tried yet

  auto stub = rpc_testing::Numbers::NewStub(channel);
  grpc::ClientContext context;
  rpc_testing::Number reply;
  EXPECT_EQ(stub->Echo(&context, rpc_testing::Number(), &reply).error_code(), grpc::StatusCode::UNAVAILABLE);
}

}  // namespace
}  // namespace rpc
