// Faults on request (failures, delays, ended streams), in-process and through the control file, and
// the call log.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "basekit/files.h"
#include "support.h"

namespace simhal::testing {
namespace {

using std::chrono::steady_clock;

// Makes one GetPower call on a fresh client context, since gRPC does not let a context serve a
// second call. A caller that wants just the status leaves out the reply, and the answer then goes
// to a local message that is dropped.
grpc::Status GetPower(Hal& hal, hal::GenericResponse* reply = nullptr) {
  grpc::ClientContext context;
  hal::GenericResponse ignored;
  return hal.device->GetPower(&context, hal::EmptyRequest(), reply != nullptr ? reply : &ignored);
}

// A scratch folder of the test, removed at its end.
class Scratch {
 public:
  // The process id and the name of the running test keep folders apart when several tests or test
  // processes share the temp directory. current_test_info() is null outside a running test, so a
  // Scratch has to be built inside a test body.
  Scratch() : path_(std::filesystem::temp_directory_path() / ("simhal-" + std::to_string(::getpid()) + "-" +
                                                               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(path_);
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// ASSERT_TRUE returns from this helper, not from the test that called it, so after a failed write
// the test is marked as failed but carries on.
void WriteFile(const std::string& path, const std::string& text) { ASSERT_TRUE(basekit::Write(path, text)); }

TEST(Faults, AFailureAppliesToTheCallsItCounts) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // The count of 2 is used up by the first two calls. The third is answered normally, and the log
  // then holds 2 + 1 = 3 calls.
  hal.sim->Fail("GetPower", grpc::StatusCode::UNAVAILABLE, "micro busy", 2);
  for (int i = 0; i < 2; ++i) {
    const grpc::Status status = GetPower(hal);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(status.error_message(), "micro busy");
  }
  hal::GenericResponse reply;
  ASSERT_TRUE(GetPower(hal, &reply).ok());
  EXPECT_EQ(reply.result(), "true");
  // Failed calls are logged like the others.
  EXPECT_EQ(hal.sim->CallCount("GetPower"), 3);
}

TEST(Faults, AStandingFailureLastsUntilCleared) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // Without a count the fault does not wear off, so two calls in a row fail and ClearFaults() is
  // what brings the method back.
  hal.sim->Fail("GetPower", grpc::StatusCode::INTERNAL, "broken");
  EXPECT_FALSE(GetPower(hal).ok());
  EXPECT_FALSE(GetPower(hal).ok());
  hal.sim->ClearFaults();
  EXPECT_TRUE(GetPower(hal).ok());
}

TEST(Faults, AFailedSetterChangesNothing) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // The fault has to answer in place of the setter. If the setter ran first, the gain would read
  // -6 below instead of its initial 0, although the client was told that the call failed.
  hal.sim->Fail("SetValue", grpc::StatusCode::UNAVAILABLE, "dsp busy", 1);
  grpc::ClientContext context;
  hal::GenericResponse reply;
  EXPECT_FALSE(hal.dsp->SetValue(&context, Text<hal::DSPSetRequest>(R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-6")"), &reply).ok());
  EXPECT_EQ(hal.sim->Value("OUTPUT", "CHL001", "VOLUME01", "GAIN"), 0.0f);
}

TEST(Faults, ADelayHoldsTheAnswer) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  hal.sim->Delay("GetPower", 150ms);
  // The clock starts after the fault is set, so the measured time covers just the call. It is
  // checked from below alone, because a busy machine can make the call take longer.
  const auto start = steady_clock::now();
  EXPECT_TRUE(GetPower(hal).ok());
  EXPECT_GE(steady_clock::now() - start, 150ms);
}

TEST(Faults, CalibrationTakesItsConfiguredTime) {
  Hal hal({.calibration_delay = 150ms});
  ASSERT_TRUE(hal.sim);
  grpc::ClientContext context;
  hal::ImpedancesConfig reply;
  const auto start = steady_clock::now();
  ASSERT_TRUE(hal.device->CalibrateImpedances(&context, hal::ImpedancesConfig(), &reply).ok());
  EXPECT_GE(steady_clock::now() - start, 150ms);
  EXPECT_TRUE(reply.calibrated());
}

TEST(Faults, AMethodSimhalDoesNotServeIsAMistakeOfTheTest) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // The name is checked when the fault is set, not when a call arrives. A misspelt method thus
  // throws at once, where it would otherwise leave a fault that nothing triggers.
  EXPECT_THROW(hal.sim->Fail("GetVolume", grpc::StatusCode::UNAVAILABLE, "x"), std::invalid_argument);
  EXPECT_THROW(hal.sim->SetMeterLevel("matrix", "CHL001", 0), std::invalid_argument);
}

TEST(StreamFaults, EndedStreamsEndWithTheStatusGiven) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  for (const grpc::Status& end : {grpc::Status::OK, grpc::Status(grpc::StatusCode::UNAVAILABLE, "dsp restarted")}) {
    grpc::ClientContext context;
    auto reader = hal.dsp->GetAutosendData(&context, hal::EmptyRequest());
    // The client gets its reader back without waiting for the server to have the stream. Ending
    // streams before simhal knows this one could find none and return 0 instead of 1.
    ASSERT_TRUE(hal.sim->WaitForStreams("GetAutosendData", 1));
    EXPECT_EQ(hal.sim->EndStreams("GetAutosendData", end), 1);
    hal::AutosendData frame;
    // Read() returns false once the stream is over, and Finish() then gives the status it ended
    // with. An OK end and a failed end look the same to Read(), so both checks are needed.
    EXPECT_FALSE(reader->Read(&frame));
    const grpc::Status status = reader->Finish();
    EXPECT_EQ(status.error_code(), end.error_code());
    EXPECT_EQ(status.error_message(), end.error_message());
  }
  // A stream opened after the end is not ended by it.
  grpc::ClientContext context;
  auto reader = hal.device->OpenGpioStream(&context, hal::EmptyRequest());
  hal::GpioState gpio;
  EXPECT_TRUE(reader->Read(&gpio));
  context.TryCancel();
}

TEST(StreamFaults, AStreamIsRefusedOrClosedRightAfterItOpens) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  // The two faults end a stream in different ways: Fail gives it an error status, while end_stream
  // without a code closes it with OK. Each counts one open, so the open after that is served.
  hal.sim->Fail("OpenNotificationStream", grpc::StatusCode::UNAVAILABLE, "micro down", 1);
  hal.sim->SetFault("OpenGpioStream", {.end_stream = true, .times = 1});
  {
    grpc::ClientContext context;
    auto reader = hal.device->OpenNotificationStream(&context, hal::EmptyRequest());
    hal::AmplifierStatus status;
    EXPECT_FALSE(reader->Read(&status));
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
  }
  {
    grpc::ClientContext context;
    auto reader = hal.device->OpenGpioStream(&context, hal::EmptyRequest());
    hal::GpioState gpio;
    EXPECT_FALSE(reader->Read(&gpio));
    EXPECT_TRUE(reader->Finish().ok());
  }
  // The next opens are served.
  grpc::ClientContext context;
  auto reader = hal.device->OpenNotificationStream(&context, hal::EmptyRequest());
  hal::AmplifierStatus status;
  EXPECT_TRUE(reader->Read(&status));
  context.TryCancel();
}

TEST(StreamFaults, StoppingSimhalEndsItsStreams) {
  Hal hal;
  ASSERT_TRUE(hal.sim);
  grpc::ClientContext context;
  auto reader = hal.dsp->GetAutosendData(&context, hal::EmptyRequest());
  ASSERT_TRUE(hal.sim->WaitForStreams("GetAutosendData", 1));
  const auto start = steady_clock::now();
  // Stop() is called while the client still holds an open stream. The client must see the stream
  // end with an error and not wait until a timeout.
  hal.sim->Stop();
  hal::AutosendData frame;
  EXPECT_FALSE(reader->Read(&frame));
  EXPECT_FALSE(reader->Finish().ok());
  // Well within the server's grace time for calls that do not end by themselves.
  EXPECT_LT(steady_clock::now() - start, 2s);
}

TEST(ControlFile, FaultsAndMetersComeFromTheFileAsItChanges) {
  Scratch scratch;
  const std::string control = scratch.File("control.json");
  // The control file is named before it exists. A missing file has to mean no faults, as the first
  // GetPower shows.
  Hal hal({.autosend_interval = 10ms, .control_file = control});
  ASSERT_TRUE(hal.sim);
  EXPECT_TRUE(GetPower(hal).ok());  // no file yet

  // No wait follows the write, so the new content must count from the very next call. The fault is
  // good for one call, and the meter level shows up in the autosend frames read below.
  WriteFile(control, R"({"faults": {"GetPower": {"code": "NOT_FOUND", "text": "no micro", "times": 1}},
                         "meters": {"input": {"CHL002": -42}}})");
  const grpc::Status status = GetPower(hal);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(status.error_message(), "no micro");
  EXPECT_TRUE(GetPower(hal).ok());

  {
    grpc::ClientContext context;
    hal::GenericResponse reply;
    ASSERT_TRUE(hal.dsp->StartAutosendData(&context, Text<hal::DoubleParameterRequest>(R"(Parameter1: "CHL002" Parameter2: "input")"), &reply).ok());
    grpc::ClientContext stream_context;
    auto reader = hal.dsp->GetAutosendData(&stream_context, hal::EmptyRequest());
    hal::AutosendData frame;
    ASSERT_TRUE(reader->Read(&frame));
    EXPECT_EQ(frame.value(), -42.0f);
    stream_context.TryCancel();
  }

  // The new text replaces the old content as a whole. The code may be written in mixed case, a
  // fault without "times" stands for both calls, and a fault with just a delay still answers OK.
  WriteFile(control, R"({"faults": {"GetPower": {"code": "Unavailable"}, "GetAes": {"delay_ms": 100}}})");
  EXPECT_EQ(GetPower(hal).error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(GetPower(hal).error_code(), grpc::StatusCode::UNAVAILABLE);
  grpc::ClientContext context;
  hal::GenericResponse reply;
  const auto start = steady_clock::now();
  EXPECT_TRUE(hal.device->GetAes(&context, hal::EmptyRequest(), &reply).ok());
  EXPECT_GE(steady_clock::now() - start, 100ms);

  std::filesystem::remove(control);
  EXPECT_TRUE(GetPower(hal).ok());
}

TEST(CallLog, RecordsEveryCallWithItsRequestText) {
  Scratch scratch;
  const std::string log = scratch.File("calls.jsonl");
  Hal hal({.call_log_file = log});
  ASSERT_TRUE(hal.sim);
  {
    grpc::ClientContext context;
    hal::GenericResponse reply;
    ASSERT_TRUE(hal.dsp->SetValue(&context, Text<hal::DSPSetRequest>(R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.000000")"), &reply).ok());
  }
  EXPECT_TRUE(GetPower(hal).ok());
  // Waiting for the entry keeps the checks below independent of whether simhal logs a call before
  // or after the client has its answer.
  ASSERT_TRUE(hal.sim->WaitForCalls("GetPower", 1));

  const auto calls = hal.sim->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "SetValue");
  EXPECT_EQ(calls[0].request, R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.000000")");
  EXPECT_EQ(calls[1].method, "GetPower");
  EXPECT_EQ(calls[1].request, "");
  EXPECT_EQ(hal.sim->Calls("SetValue").size(), 1u);

  // The file holds one JSON object per line, so each line is parsed by itself. A broken line makes
  // parse() throw, which fails the test.
  std::ifstream in(log);
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "SetValue");
  EXPECT_EQ(lines[0]["request"], calls[0].request);
  EXPECT_EQ(lines[1]["method"], "GetPower");

  hal.sim->ClearCalls();
  EXPECT_TRUE(hal.sim->Calls().empty());
}

}  // namespace
}  // namespace simhal::testing
