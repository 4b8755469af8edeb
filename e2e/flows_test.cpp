// A DSP write from outside: through the gateway (HTTP), followed by a subscriber of the notification
// service. The flows a browser follows on the gateway's websocket are in gateway_flows_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "basekit/files.h"
#include "stack_test.h"
#include "subscriber.h"

namespace e2e {
namespace {

constexpr const char* kNotifications = "127.0.0.1:5000";

class FlowTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    if (HasFatalFailure()) return;
    subscriber_ = std::make_unique<Subscriber>(kNotifications);
    ASSERT_TRUE(subscriber_->WaitOpen()) << "no notification stream from confhub";
  }

  std::string HalCalls() {
    auto text = basekit::ReadFile(stack_->root() + "/logs/simhal-calls.jsonl");
    return text ? *text : std::string();
  }

  // The hardware daemon's call log once it holds `text`, or as it is after 5 s: the log is a file
  // the daemon appends to, which may land a moment after the gateway has answered.
  std::string HalCallsHolding(std::string_view text) {
    std::string calls = HalCalls();
    for (int i = 0; i < 250 && calls.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      calls = HalCalls();
    }
    return calls;
  }

  void TearDown() override {
    if (HasFailure() && subscriber_) {
      std::cerr << "--- notifications received\n";
      for (const Received& r : subscriber_->All())
        std::cerr << r.message_type << " " << r.path << " " << r.value_type << " " << r.value << " " << r.subsystem << "\n";
    }
    subscriber_.reset();
    StackTest::TearDown();
  }

  std::unique_ptr<Subscriber> subscriber_;
};

// An HTTP write of a DSP value reaches the hardware daemon as its "%f" text, reads back, and the
// hardware daemon's "dsp" notification reaches every subscriber.
TEST_F(FlowTest, ADspWriteReachesTheHardwareDaemon) {
  const HttpResponse put = Call("PUT", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN/-6.5");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.body, "");

  const std::string calls = HalCallsHolding(R"(Value: \"-6.500000\")");
  EXPECT_NE(calls.find(R"(Value: \"-6.500000\")"), std::string::npos) << calls;
  const HttpResponse get = Call("GET", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN");
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_NE(get.body.find("-6.5"), std::string::npos) << get.body;
  EXPECT_TRUE(subscriber_->WaitFor([](const Received& r) {
    return r.message_type == "dsp" && r.path.ends_with("OUTPUT.CHL001.VOLUME01") && r.value == "-6.500000";
  }));

  const HttpResponse bad = Call("PUT", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN/loud");
  EXPECT_EQ(bad.status, 400) << bad.body;
}

}  // namespace
}  // namespace e2e
