/*
 * Wraps the daemon's DSP and device stubs around one immutable Connection that is replaced as a
 * whole, never changed in place. The unary calls take theirs from Refreshed(), which returns the
 * current one when its channel is ready and otherwise dials another; ReadAutosend takes Current()
 * as it is and leaves refreshing to its caller. Failures come back as a Result or a grpc::Status,
 * except in GetNumberOfChannels, which logs them and falls back to a default.
 */
#include "src/boardhal.h"

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <string_view>

#include "basekit/text.h"
#include "rpc/dial.h"
#include "rpc/status.h"
#include "service.grpc.pb.h"

namespace powerwatch {

namespace hal = ::serverProtoFiles;

// Both stubs share the one channel, so a single state check speaks for DSP and device calls alike.
// The channel must stay declared first: members are initialised in declaration order, and the
// stubs are built from it.
struct BoardhalClient::Connection {
  explicit Connection(const std::string& address)
      : channel(rpc::Dial(address)),
        dsp(hal::DspFunctions::NewStub(channel)),
        micro(hal::DeviceFunctions::NewStub(channel)) {}

  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<hal::DspFunctions::Stub> dsp;
  std::unique_ptr<hal::DeviceFunctions::Stub> micro;
};

BoardhalClient::BoardhalClient(std::string address, basekit::Logger& log)
    : address_(std::move(address)), log_(log), connection_(std::make_shared<const Connection>(address_)) {
  log_.Info("Built new Boardhal client");
}

BoardhalClient::~BoardhalClient() = default;

// Copies the pointer under the lock. The copy is what lets a caller go on using the connection
// after another task has swapped it.
std::shared_ptr<const BoardhalClient::Connection> BoardhalClient::Current() {
  std::lock_guard lock(mutex_);
  return connection_;
}

void BoardhalClient::RefreshConnection() { Refreshed(); }

// Takes refresh_mutex_ first and mutex_ only for the copy and the swap, so Current() in other
// tasks need not wait while a new channel is dialled. Keep that order: Current() locks mutex_
// itself, and calling it with mutex_ already held would deadlock.
std::shared_ptr<const BoardhalClient::Connection> BoardhalClient::Refreshed() {
  std::lock_guard refresh(refresh_mutex_);
  // Looked up only after refresh_mutex_ is held: a task that waited here sees the connection the
  // previous one installed, and does not judge the one already replaced.
  auto current = Current();
  // The argument false only asks for the state and does not make an idle channel connect. Any
  // state but READY, idle and connecting included, leads to a new dial.
  if (current->channel->GetState(false) == GRPC_CHANNEL_READY) return current;
  log_.Warning("Connection to %s not ready, refreshing ...", address_);
  // Nothing waits for the new channel to become ready, so the first call made on it can still
  // fail; the callers handle that through its status.
  auto fresh = std::make_shared<const Connection>(address_);
  {
    std::lock_guard lock(mutex_);
    connection_ = fresh;
  }
  // The old connection closes once the last call that holds it has ended.
  return fresh;
}

namespace {

using AutosendCall = grpc::Status (hal::DspFunctions::Stub::*)(grpc::ClientContext*, const hal::DoubleParameterRequest&,
                                                              hal::GenericResponse*);

// StartAutosendData or StopAutosendData with Parameter1 p1 and Parameter2 p2; a failure is logged
// as "Cannot <verb> autosends for channel ..., section ...".
basekit::Result<void> CallAutosend(hal::DspFunctions::Stub& dsp, AutosendCall call, std::string_view verb,
                                   const std::string& p1, const std::string& p2, basekit::Logger& log) {
  hal::DoubleParameterRequest request;
  request.set_parameter1(p1);
  request.set_parameter2(p2);
  hal::GenericResponse reply;
  // A ClientContext serves one call only, so each operation makes its own.
  grpc::ClientContext context;
  if (auto status = (dsp.*call)(&context, request, &reply); !status.ok()) {
    const basekit::Error error = rpc::ToError(status);
    log.Error("Cannot %s autosends for channel %s, section %s : %+v", verb, p1, p2, error);
    return basekit::Fail(error);
  }
  return {};
}

}  // namespace

basekit::Result<void> BoardhalClient::StartAutosend(const std::string& p1, const std::string& p2) {
  // The temporary shared_ptr from Refreshed() lives until the end of this full expression, so the
  // stub passed by reference stays valid through the whole call, even if another task swaps the
  // connection meanwhile.
  return CallAutosend(*Refreshed()->dsp, &hal::DspFunctions::Stub::StartAutosendData, "start", p1, p2, log_);
}

basekit::Result<void> BoardhalClient::StopAutosend(const std::string& p1, const std::string& p2) {
  return CallAutosend(*Refreshed()->dsp, &hal::DspFunctions::Stub::StopAutosendData, "stop", p1, p2, log_);
}

int BoardhalClient::GetNumberOfChannels() {
  // Both error texts below spell out this number as well, so change them together.
  constexpr int kDefault = 4;
  auto connection = Refreshed();
  hal::EmptyRequest request;
  hal::GenericResponse reply;
  grpc::ClientContext context;
  if (auto status = connection->dsp->GetNumberOfChannels(&context, request, &reply); !status.ok()) {
    log_.Error("Cannot get number of channels, defaulting to 4 : %+v", rpc::ToError(status));
    return kDefault;
  }
  auto number = basekit::ParseInt(reply.result());
  // The parsed number may be wider than int, so the range is checked before the cast. A reply of
  // "2" gives 2; "3000000000" is above 2147483647 and gives the default 4.
  if (!number || *number < INT32_MIN || *number > INT32_MAX) {
    const basekit::Error error =
        number ? basekit::Error(basekit::Format("strconv.Atoi: parsing %q: value out of range", reply.result()))
               : number.error();
    log_.Error("Cannot cast number of channels %s into an integer, defaulting to 4 : %+v", reply.result(), error);
    return kDefault;
  }
  return static_cast<int>(*number);
}

basekit::Result<bool> BoardhalClient::GetAmplifierPowerStatus() {
  auto connection = Refreshed();
  hal::EmptyRequest request;
  hal::GenericResponse reply;
  grpc::ClientContext context;
  if (auto status = connection->micro->GetPower(&context, request, &reply); !status.ok()) {
    return basekit::Fail(rpc::ToError(status));
  }
  // A call that succeeded can still end in an error here, when the reply's text does not parse as
  // a boolean.
  return basekit::ParseBool(reply.result());
}

// The result is the state the reply reports, not an echo of `on`; a caller that needs to know
// whether the switch took place has to compare the two.
basekit::Result<bool> BoardhalClient::SetAmplifierPowerStatus(bool on) {
  auto connection = Refreshed();
  hal::SingleParameterRequest request;
  request.set_parameter(on ? "1" : "0");
  hal::GenericResponse reply;
  grpc::ClientContext context;
  if (auto status = connection->micro->Power(&context, request, &reply); !status.ok()) {
    return basekit::Fail(rpc::ToError(status));
  }
  return basekit::ParseBool(reply.result());
}

grpc::Status BoardhalClient::ReadAutosend(grpc::ClientContext* context,
                                          const std::function<void(AutosendReading)>& on_reading,
                                          std::size_t* readings) {
  // Kept beyond this call: the caller's context holds the channel too and may be destroyed only
  // after other tasks have swapped and dropped this connection. The last reference is then dropped
  // here, at the next opening, never inside the gRPC library, whose reference counting the thread
  // sanitizer cannot see.
  streaming_ = Current();
  hal::EmptyRequest request;
  auto reader = streaming_->dsp->GetAutosendData(context, request);
  hal::AutosendData data;
  // Read blocks until a reading arrives and returns false both at a normal end and after a failure
  // or cancellation; only Finish tells which it was.
  while (reader->Read(&data)) {
    // Adds to the caller's count without resetting it, so the caller starts it at 0. It counts
    // before the callback runs, so readings the callback ignores are included. The callback runs
    // on this thread, and the next Read waits for it.
    ++*readings;
    on_reading({.Table = data.table(), .Channel = data.channel(), .Value = data.value()});
  }
  return reader->Finish();
}

}  // namespace powerwatch
