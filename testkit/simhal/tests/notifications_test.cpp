// The hardware daemon's notifications, received by a tiny notification service of the test.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "handler.grpc.pb.h"
#include "rpc/server.h"
#include "support.h"

namespace simhal::testing {
namespace {

class Hub final : public ::protofiles::NotificationService::Service {
 public:
  grpc::Status BroadcastNotification(grpc::ServerContext*, const ::protofiles::Notification* notification,
                                     ::protofiles::EmptyMessage*) override {
    std::lock_guard lock(mutex_);
    received_.push_back(notification->ShortDebugString());
    arrived_.notify_all();
    return grpc::Status::OK;
  }

  // The first `count` notifications, once they are there (fewer after 5 s).
  std::vector<std::string> Received(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> received_;
};

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = rpc::Server::Start("127.0.0.1:0", {&hub_});
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    hal_ = std::make_unique<Hal>(Options{.notification_address = "127.0.0.1:" + std::to_string(server_->Port())});
    ASSERT_TRUE(hal_->sim);
  }

  grpc::Status Set(grpc::Status (hal::DspFunctions::Stub::*method)(grpc::ClientContext*, const hal::DSPSetRequest&,
                                                                   hal::GenericResponse*),
                   std::string_view request) {
    grpc::ClientContext context;
    hal::GenericResponse reply;
    return (hal_->dsp.get()->*method)(&context, Text<hal::DSPSetRequest>(request), &reply);
  }

  grpc::Status Power(std::string_view on) {
    grpc::ClientContext context;
    hal::SingleParameterRequest request;
    request.set_parameter(std::string(on));
    hal::GenericResponse reply;
    return hal_->device->Power(&context, request, &reply);
  }

  Hub hub_;
  std::unique_ptr<rpc::Server> server_;
  std::unique_ptr<Hal> hal_;
};

constexpr std::string_view kPowerOff =
    R"(MessageType: "Power" Path: "Power" ValueType: "int" Value: "0" Subsystem: "MICROCONTROLLER" Priority: MID)";
constexpr std::string_view kPowerOn =
    R"(MessageType: "Power" Path: "Power" ValueType: "int" Value: "1" Subsystem: "MICROCONTROLLER" Priority: MID)";

TEST_F(Notifications, PowerIsReportedAfterEveryPowerCommandAndHardwareChange) {
  ASSERT_TRUE(Power("0").ok());
  ASSERT_TRUE(Power("0").ok());  // reported though unchanged: powerwatch waits for the report
  ASSERT_FALSE(Power("maybe").ok());
  ASSERT_TRUE(Power("1").ok());
  hal_->sim->SetPower(false);  // the front panel
  EXPECT_EQ(hub_.Received(4), (std::vector<std::string>{std::string(kPowerOff), std::string(kPowerOff),
                                                         std::string(kPowerOn), std::string(kPowerOff)}));
}

TEST_F(Notifications, MicrocontrollerEventsFollowInOrder) {
  ASSERT_TRUE(Power("1").ok());
  hal_->sim->NotifyMicro("Pairing", "Bluetooth");
  hal_->sim->NotifyMicro("Reset", "Reset", "network");
  EXPECT_EQ(hub_.Received(3),
            (std::vector<std::string>{
                std::string(kPowerOn),
                R"(MessageType: "Pairing" Path: "Bluetooth" ValueType: "string" Subsystem: "MICROCONTROLLER" Priority: MID)",
                R"(MessageType: "Reset" Path: "Reset" ValueType: "string" Value: "network" Subsystem: "MICROCONTROLLER" Priority: MID)"}));
}

TEST_F(Notifications, EveryValueWrittenIsReportedWithSectionChannelAndBlock) {
  ASSERT_TRUE(Set(&hal::DspFunctions::Stub::SetValue,
                  R"(Section: "output" Channel: "chl002" Block: "volume01" Parameter: "GAIN" Value: "-6.000000")").ok());
  // keyactor learns a gain only from these: an unchanged value is reported too
  ASSERT_TRUE(Set(&hal::DspFunctions::Stub::SetValue,
                  R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.000000")").ok());
  ASSERT_TRUE(Set(&hal::DspFunctions::Stub::SetValueDelta,
                  R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN" Value: "-1.500000")").ok());
  ASSERT_FALSE(Set(&hal::DspFunctions::Stub::SetValue,
                   R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME09" Parameter: "GAIN" Value: "0")").ok());
  {
    // A bypass writes the bottom gain.
    grpc::ClientContext context;
    hal::GenericResponse reply;
    ASSERT_TRUE(hal_->dsp->BypassBlock(&context, Text<hal::DSPGetRequest>(R"(Section: "INPATCH" Channel: "CHL001" Block: "VOLUME01")"), &reply).ok());
  }
  const std::string dsp = R"(MessageType: "dsp" Path: "%s" ValueType: "float" Value: "%s" Subsystem: "DSP")";
  auto expected = [&](std::string path, std::string value) {
    std::string text = dsp;
    text.replace(text.find("%s"), 2, path);
    text.replace(text.find("%s"), 2, value);
    return text;
  };
  EXPECT_EQ(hub_.Received(4), (std::vector<std::string>{expected("OUTPUT.CHL002.VOLUME01", "-6.000000"),
                                                         expected("OUTPUT.CHL002.VOLUME01", "-6.000000"),
                                                         expected("OUTPUT.CHL002.VOLUME01", "-7.500000"),
                                                         expected("INPATCH.CHL001.VOLUME01", "-144.000000")}));
}

}  // namespace
}  // namespace simhal::testing
