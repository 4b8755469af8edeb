#pragma once
// What simhal's tests share: a simhal on a free loopback port with real generated clients of both
// HAL services, and messages written in protobuf text form.

#include <google/protobuf/text_format.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "service.grpc.pb.h"
#include "simhal/simhal.h"

namespace simhal::testing {

namespace hal = ::serverProtoFiles;

// A message from its text form; a text that does not parse fails the test.
template <class Message>
Message Text(std::string_view text) {
  Message message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &message)) << text;
  return message;
}

struct Hal {
  explicit Hal(Options options = {}) {
    auto started = SimHal::Start(std::move(options));
    if (!started) {
      ADD_FAILURE() << started.error().Text();
      return;
    }
    sim = std::move(*started);
    channel = grpc::CreateChannel(sim->Address(), grpc::InsecureChannelCredentials());
    dsp = hal::DspFunctions::NewStub(channel);
    device = hal::DeviceFunctions::NewStub(channel);
  }

  std::unique_ptr<SimHal> sim;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<hal::DspFunctions::Stub> dsp;
  std::unique_ptr<hal::DeviceFunctions::Stub> device;
};

}  // namespace simhal::testing
