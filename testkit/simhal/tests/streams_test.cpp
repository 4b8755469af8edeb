// The three server streams: autosend meters at their interval, channel states, GPIO states.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support.h"

namespace simhal::testing {
namespace {

using std::chrono::steady_clock;

void Call(grpc::Status (hal::DspFunctions::Stub::*method)(grpc::ClientContext*, const hal::DoubleParameterRequest&,
                                                          hal::GenericResponse*),
          Hal& hal, std::string_view channel, std::string_view table) {
  grpc::ClientContext context;
  hal::DoubleParameterRequest request;
  request.set_parameter1(std::string(channel));
  request.set_parameter2(std::string(table));
  hal::GenericResponse reply;
  ASSERT_TRUE((hal.dsp.get()->*method)(&context, request, &reply).ok());
}

std::string Frame(const hal::AutosendData& frame) {
  return frame.table() + " " + frame.channel() + " " + std::to_string(static_cast<int>(frame.value()));
}

TEST(AutosendStream, SendsEveryStartedMeterOncePerInterval) {
  Hal hal({.autosend_interval = 20ms});
  ASSERT_TRUE(hal.sim);
  hal.sim->SetMeterLevel("INPUT", "CHL001", -70.5f);
  Call(&hal::DspFunctions::Stub::StartAutosendData, hal, "CHL001", "INPUT");
  Call(&hal::DspFunctions::Stub::StartAutosendData, hal, "CHL002", "output");

  grpc::ClientContext context;
  const auto opened = steady_clock::now();
  auto reader = hal.dsp->GetAutosendData(&context, hal::EmptyRequest());
  std::vector<std::string> frames;
  hal::AutosendData frame;
  for (int i = 0; i < 6 && reader->Read(&frame); ++i) frames.push_back(Frame(frame));
  const auto elapsed = steady_clock::now() - opened;

  // One reading per started meter per interval, in table and channel order; a meter nobody set
  // reads no signal (-80).
  EXPECT_EQ(frames, (std::vector<std::string>{"input CHL001 -70", "output CHL002 -80", "input CHL001 -70",
                                              "output CHL002 -80", "input CHL001 -70", "output CHL002 -80"}));
  EXPECT_EQ(frame.value(), -80.0f);
  // Three intervals have passed at least: readings never come faster than the interval.
  EXPECT_GE(elapsed, 60ms);
  context.TryCancel();
}

TEST(AutosendStream, FollowsStopsEntriesAndTheInterval) {
  Hal hal({.autosend_interval = 10ms});
  ASSERT_TRUE(hal.sim);
  Call(&hal::DspFunctions::Stub::StartAutosendData, hal, "CHL001", "input");
  Call(&hal::DspFunctions::Stub::StartAutosendData, hal, "CHL003", "output");
  {
    // An entry's range bounds what its meter reads.
    grpc::ClientContext context;
    hal::GenericResponse reply;
    ASSERT_TRUE(hal.dsp->AddAutosendEntry(&context, Text<hal::AutosendMessage>(R"(Channel: "CHL003" Table: "output" MinDB: -60 MaxDB: -10)"), &reply).ok());
  }
  grpc::ClientContext context;
  auto reader = hal.dsp->GetAutosendData(&context, hal::EmptyRequest());
  hal::AutosendData frame;
  ASSERT_TRUE(reader->Read(&frame));

  Call(&hal::DspFunctions::Stub::StopAutosendData, hal, "CHL001", "input");
  // Readings sent before the stop may still be on their way (as many as the transport buffers while
  // the client is slow); once two output readings follow each other, every later reading is an
  // output one.
  std::string previous;
  for (const auto deadline = steady_clock::now() + 5s; steady_clock::now() < deadline && reader->Read(&frame);) {
    if (Frame(frame) == previous) break;
    previous = Frame(frame);
  }
  ASSERT_EQ(previous, "output CHL003 -60");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader->Read(&frame));
    EXPECT_EQ(Frame(frame), "output CHL003 -60");
  }

  // A longer interval applies to the open stream.
  {
    grpc::ClientContext set_context;
    hal::SingleParameterRequest request;
    request.set_parameter("120");
    hal::GenericResponse reply;
    ASSERT_TRUE(hal.dsp->SetAutosendInterval(&set_context, request, &reply).ok());
  }
  // Readings of the old interval still on their way arrive at once; after them, 600 ms hold about
  // five readings of the new interval, where the old one would send sixty.
  const auto set = steady_clock::now();
  while (steady_clock::now() < set + 300ms) ASSERT_TRUE(reader->Read(&frame));
  int readings = 0;
  while (steady_clock::now() < set + 900ms) {
    ASSERT_TRUE(reader->Read(&frame));
    ++readings;
  }
  EXPECT_GE(readings, 1);
  EXPECT_LE(readings, 8);
  context.TryCancel();
}

TEST(ChannelStateStream, SendsAReadingAtOnceAndEachNewOne) {
  Hal hal({.status_interval = std::chrono::hours(1)});
  ASSERT_TRUE(hal.sim);
  grpc::ClientContext context;
  auto reader = hal.device->OpenNotificationStream(&context, hal::EmptyRequest());
  hal::AmplifierStatus status;
  ASSERT_TRUE(reader->Read(&status));
  EXPECT_EQ(status.ShortDebugString(),
            Text<hal::AmplifierStatus>(R"(Status { Channel: "CHL001" Temperature: 35 } Status { Channel: "CHL002" Temperature: 36 }
                                          Status { Channel: "CHL003" Temperature: 37 } Status { Channel: "CHL004" Temperature: 38 })")
                .ShortDebugString());

  hal.sim->SetChannelState(2, 81, true);
  ASSERT_TRUE(reader->Read(&status));
  ASSERT_EQ(status.status_size(), 4);
  EXPECT_EQ(status.status(2).ShortDebugString(), R"(Channel: "CHL003" Protection: true Temperature: 81)");

  // The unary reads agree with the stream.
  grpc::ClientContext read_context;
  hal::GenericResponse reply;
  ASSERT_TRUE(hal.device->GetChannelProtection(&read_context, Text<hal::DoubleParameterRequest>(R"(Parameter1: "0" Parameter2: "2")"), &reply).ok());
  EXPECT_EQ(reply.result(), "1");
  context.TryCancel();
}

TEST(ChannelStateStream, RepeatsTheReadingEveryInterval) {
  Hal hal({.status_interval = 50ms});
  ASSERT_TRUE(hal.sim);
  grpc::ClientContext context;
  auto reader = hal.device->OpenNotificationStream(&context, hal::EmptyRequest());
  hal::AmplifierStatus status;
  ASSERT_TRUE(reader->Read(&status));
  // Timed from the first reading, not from the open: the stream may start sending before the
  // client's call returns. Two more readings are two intervals after the first was sent, and the
  // first may have reached this thread at most one interval late on a loaded machine.
  const auto first = steady_clock::now();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(reader->Read(&status));
  EXPECT_GE(steady_clock::now() - first, 50ms);
  EXPECT_EQ(status.status_size(), 4);
  context.TryCancel();
}

TEST(GpioStream, SendsTheStatesAtOnceAndWhenTheyChange) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  grpc::ClientContext context;
  auto reader = hal.device->OpenGpioStream(&context, hal::EmptyRequest());
  hal::GpioState gpio;
  ASSERT_TRUE(reader->Read(&gpio));
  EXPECT_EQ(gpio.ShortDebugString(), "State: 0 State: 0 State: 0 State: 0");
  hal.sim->SetGpio({1, 0, 1});
  ASSERT_TRUE(reader->Read(&gpio));
  EXPECT_EQ(gpio.ShortDebugString(), "State: 1 State: 0 State: 1");
  context.TryCancel();
}

}  // namespace
}  // namespace simhal::testing
