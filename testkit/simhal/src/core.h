#pragma once
// The inside of simhal shared by its two services: the device state under one lock, the call log,
// the faults, the open streams and the notifications. Every call goes through Enter (log, fault)
// and then runs under the lock; what a call changed is announced afterwards.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <grpcpp/server_context.h>

#include "control.h"
#include "presets.h"
#include "scheme.h"
#include "service.pb.h"
#include "simhal/simhal.h"

namespace simhal::internal {

class Notifier;

struct ChannelState {
  int temperature = 0;
  bool protection = false;
  int mode = 0;
  int attenuation = 0;
};

// A meter of the autosend stream: its table in lower case ("input") and its channel from 0.
using MeterKey = std::pair<std::string, int>;

struct MeterEntry {
  float min_db = 0;
  float max_db = 0;
};

// Everything the daemon keeps; guarded by Core::mutex.
struct State {
  Scheme scheme;
  Presets presets;

  bool power = true;
  int aes = 0;
  bool led = true;
  int board_id = 1;
  int temperature_threshold = 85;
  std::string hostname = "amplifier";
  std::string os_ready;
  serverProtoFiles::DeviceInfoResponse info;
  serverProtoFiles::HardwareStatus hardware;
  std::vector<serverProtoFiles::ButtonLEDStatus> button_leds;
  std::vector<ChannelState> channels;
  std::vector<int> gpio;
  std::uint64_t channels_version = 0;  // counts new readings, which the channel-state streams send
  std::uint64_t gpio_version = 0;

  std::vector<serverProtoFiles::SingleGroup> groups;
  serverProtoFiles::EditorFlag::Editors last_editor = serverProtoFiles::EditorFlag::SERPIO;
  std::vector<serverProtoFiles::OutConfMessage> outputs;
  std::vector<serverProtoFiles::FirMessage> fir;  // one per slot
  serverProtoFiles::ImpedancesConfig impedances;
  std::vector<std::uint64_t> measured_impedances;

  int autosend_interval_ms = 100;
  std::set<MeterKey> autosend_started;
  std::map<MeterKey, MeterEntry> autosend_entries;
  std::map<MeterKey, float> meter_levels;
};

// The initial state over a scheme and presets.
State InitialState(Scheme scheme, Presets presets, const Options& options);

// A meter table's name in lower case ("INPUT" is "input"); only input, output and limiter exist.
basekit::Result<std::string> MeterTable(std::string_view table);
// The meter of a channel name ("CHL001") and a table name.
basekit::Result<MeterKey> Meter(const State& state, std::string_view channel, std::string_view table);

class Core {
 public:
  Core(const Options& options, State state);
  ~Core();

  // The entry of every call: logs it and plays its method's fault. A status is the call's answer
  // (a stream's end, for a stream); nothing else is done then.
  std::optional<grpc::Status> Enter(std::string_view method, const google::protobuf::Message& request,
                                    grpc::ServerContext* context);

  // A unary call: Enter, then `body` under the lock, then the notifications of what it changed.
  template <class Body>
  grpc::Status Serve(std::string_view method, grpc::ServerContext* context, const google::protobuf::Message& request,
                     Body body) {
    if (auto answer = Enter(method, request, context)) return *answer;
    std::unique_lock lock(mutex);
    grpc::Status status = body();
    Announce();
    return status;
  }

  // An open server stream, counted while it lives.
  class Stream {
   public:
    Stream(Core& core, std::string method);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    const std::string& method() const { return method_; }
    std::uint64_t generation() const { return generation_; }

   private:
    Core& core_;
    std::string method_;
    std::uint64_t generation_;
  };

  // Waits, holding `lock` on `mutex` between wake-ups, until `deadline` passes (nullopt) or `ready()`
  // holds (nullopt), or until the stream must end: its streams were ended, simhal stops, or the
  // client went away (a status to end the stream with).
  template <class Ready>
  std::optional<grpc::Status> Wait(std::unique_lock<std::mutex>& lock, const Stream& stream,
                                   std::chrono::steady_clock::time_point deadline, grpc::ServerContext* context,
                                   Ready ready) {
    for (;;) {
      if (auto end = StreamEnd(stream, context)) return end;
      if (ready() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      // A client's cancel wakes nobody; look again at least every 100 ms.
      wake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    }
  }

  // Waits holding `lock` until `deadline`; false when simhal stops or the client goes away first.
  bool Sleep(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
             grpc::ServerContext* context);

  // Under the lock: queues the "Power" notification of the present power state.
  void AnnouncePower();
  // Under the lock: queues a notification of the microcontroller's own events.
  void AnnounceMicro(std::string message_type, std::string path, std::string value);
  // Under the lock: queues the "dsp" notifications of the parameters written since the last call.
  void Announce();
  // Re-reads the control file when it changed (takes the lock).
  void ReloadControl();

  // The public API of SimHal.
  std::vector<Call> Calls(std::string_view method) const;
  bool WaitForCalls(std::string_view method, int count, std::chrono::milliseconds timeout) const;
  void ClearCalls();
  void SetFault(std::string_view method, Fault fault);
  void ClearFaults();
  int EndStreams(std::string_view method, grpc::Status status);
  int OpenStreams(std::string_view method) const;
  bool WaitForStreams(std::string_view method, int count, std::chrono::milliseconds timeout) const;
  // Ends every stream for good and wakes every wait.
  void Stop();

  const Options& options() const { return options_; }

  mutable std::mutex mutex;
  mutable std::condition_variable wake;  // notified on every change that a waiter may look for
  State state;

 private:
  std::optional<grpc::Status> StreamEnd(const Stream& stream, grpc::ServerContext* context) const;
  std::optional<Fault> TakeFault(const std::string& method);
  void Record(std::string_view method, std::string request);

  const Options options_;
  basekit::Logger* const log_;  // may be null
  std::optional<std::string> control_text_;  // the version loaded
  std::map<std::string, Fault> file_faults_;
  std::map<std::string, Fault> faults_;
  std::deque<Call> calls_;  // the latest kMaxCalls
  struct Ended {
    std::uint64_t generation = 0;
    grpc::Status status;
  };
  std::map<std::string, Ended, std::less<>> ended_;
  std::map<std::string, int, std::less<>> open_streams_;
  bool stopped_ = false;
  std::unique_ptr<Notifier> notifier_;
};

// A reply's two texts.
inline void Answer(serverProtoFiles::GenericResponse* reply, std::string type, std::string result) {
  reply->set_type(std::move(type));
  reply->set_result(std::move(result));
}

// Decimal and real texts of the requests, refused with the texts users know from the daemon.
basekit::Result<int> ParseInteger(std::string_view text);
basekit::Result<float> ParseReal(std::string_view text);

}  // namespace simhal::internal
