#pragma once
// simhal: a stateful stand-in for the hardware daemon. It serves both HAL services (DspFunctions and
// DeviceFunctions of package serverProtoFiles) over a DSP scheme loaded from a fixture, keeps every
// setting it is given (a set followed by a get answers what was set), streams meters, channel states
// and GPIO states, sends the daemon's "Power" and "dsp" notifications when it has a notification
// service address, logs every call, and fails, delays or ends calls on request.
//
//   auto hal = simhal::SimHal::Start({.autosend_interval = 20ms});   // 127.0.0.1, a free port
//   auto dsp = serverProtoFiles::DspFunctions::NewStub(grpc::CreateChannel((*hal)->Address(), ...));
//   (*hal)->Fail("GetValue", grpc::StatusCode::UNAVAILABLE, "dsp busy", 1);   // the next GetValue fails
//   ... the code under test calls ...
//   EXPECT_EQ((*hal)->Calls("SetValue").at(0).request, R"(Section: "OUTPUT" ... Value: "-6.000000")");
//
// Methods are named by their rpc name alone ("GetValue", "OpenNotificationStream"): no name is in
// both services. Everything here is safe to call from any thread.

#include <grpcpp/support/status.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace simhal {

using namespace std::chrono_literals;

namespace internal {
class Core;
}  // namespace internal

struct Options {
  // Where to serve, exactly as given; port 0 takes a free port.
  std::string address = "127.0.0.1:0";
  // The DSP scheme and the factory presets as JSON text; empty: the built-in fixtures.
  std::string scheme_json{};
  std::string presets_json{};
  // The notification service to send "Power" and "dsp" notifications to; empty: none are sent.
  std::string notification_address{};
  // The autosend interval until SetAutosendInterval changes it.
  std::chrono::milliseconds autosend_interval{100};
  // How often the channel-state stream sends a reading when nothing changes.
  std::chrono::milliseconds status_interval{1000};
  // How long CalibrateImpedances takes.
  std::chrono::milliseconds calibration_delay{0};
  // A control file for the process form (faults and meter levels, see testkit/README.md), re-read
  // whenever it changes; empty: none.
  std::string control_file{};
  // Every call is appended to this file as one JSON line {"method": ..., "request": ...}; empty: no file.
  std::string call_log_file{};
  // Where calls and failures are logged; null: nowhere.
  basekit::Logger* log = nullptr;
  // Called with every autosend reading just before it is written to a stream (without simhal's
  // lock held, so it may call SetMeterLevel): benchmarks time the readings from here.
  std::function<void(const std::string& table, const std::string& channel, float value)> on_autosend{};
};

// One call as simhal received it: the rpc name and the request in protobuf text form
// (`Section: "OUTPUT" Channel: "CHL001"`; empty for an empty request).
struct Call {
  std::string method;
  std::string request;
};

// What happens to the calls of one method.
struct Fault {
  grpc::Status status = grpc::Status::OK;  // not OK: the call fails with it (a stream is refused)
  std::chrono::milliseconds delay{0};      // waited before the call is answered (or fails)
  bool end_stream = false;                 // a stream ends with OK right after it opens
  int times = -1;                          // the calls it applies to; -1 every call
};

class SimHal {
 public:
  // Loads the scheme and presets and starts serving. Fails with the fixture's decoding error or
  // "Cannot listen on <address>".
  static basekit::Result<std::unique_ptr<SimHal>> Start(Options options = {});
  ~SimHal();  // stops
  SimHal(const SimHal&) = delete;
  SimHal& operator=(const SimHal&) = delete;

  int Port() const;
  std::string Address() const;  // "127.0.0.1:<port>"

  // Serves until SIGINT or SIGTERM (or Stop), then stops; returns the signal's number or 0.
  int Run();
  // Ends every stream, stops serving; safe to call more than once.
  void Stop();

  // ---- Call log: the latest 100 000 calls, in order of arrival, each logged before it is answered --
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(std::string_view method) const;
  int CallCount(std::string_view method) const;
  bool WaitForCalls(std::string_view method, int count, std::chrono::milliseconds timeout = 5s) const;
  void ClearCalls();

  // ---- Faults: a method not served by simhal is a mistake of the test (std::invalid_argument) ----
  void SetFault(std::string_view method, Fault fault);
  void Fail(std::string_view method, grpc::StatusCode code, std::string text, int times = -1);
  void Delay(std::string_view method, std::chrono::milliseconds delay);
  void ClearFaults();
  // Ends the open streams of a server-streaming method with `status`; returns how many.
  int EndStreams(std::string_view method, grpc::Status status = grpc::Status::OK);
  int OpenStreams(std::string_view method) const;
  bool WaitForStreams(std::string_view method, int count, std::chrono::milliseconds timeout = 5s) const;

  // ---- The hardware side ------------------------------------------------------------------------
  // The level that the meters of a table ("input", "output", "limiter") and channel ("CHL001") read.
  void SetMeterLevel(std::string_view table, std::string_view channel, float level);
  // A new reading of an output channel (from 0), sent at once on the channel-state streams.
  void SetChannelState(int channel, int temperature, bool protection);
  // New GPIO input states, sent at once on the GPIO streams.
  void SetGpio(std::vector<int> states);
  // The amplifier switched by the hardware itself (the front panel): a "Power" notification follows.
  void SetPower(bool on);
  bool Power() const;
  // An event of the microcontroller's own, sent to the notification service as the hardware daemon
  // sends it (`Subsystem` "MICROCONTROLLER", `ValueType` "string", `Priority` MID): "Pairing" with
  // `Path` "Bluetooth" (the pairing button), "Reset" (the reset button). Queued behind the "Power"
  // and "dsp" notifications already due; nothing is sent without a notification address.
  void NotifyMicro(std::string message_type, std::string path, std::string value = "");
  // A parameter's present value, as GetValue reads it.
  basekit::Result<float> Value(std::string_view section, std::string_view channel, std::string_view block,
                               std::string_view parameter) const;

 private:
  SimHal();

  std::unique_ptr<internal::Core> core_;
  struct Serving;  // the two services and the server
  std::unique_ptr<Serving> serving_;
};

}  // namespace simhal
