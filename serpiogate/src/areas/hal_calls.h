#pragma once
// The client side shared by the areas of the hardware daemon (DSP, microcontroller): its two
// services on one channel of the address key "DSP", and the two shapes most of its calls take. Most
// functions answer a GenericResponse, which an area shows as its own {Type, Result} record or, for
// a setter, ignores. Include it only from the .cpp that holds an area's gRPC client.
//
//   HalStubs stubs;
//   if (auto connected = stubs.Connect(); !connected) return connected;
//   constexpr auto Generic = GenericAs<GenericResponse>;
//   auto mode = Generic(*stubs.device, &Device::GetChannelMode, Single("2"));
//   auto done = Done(*stubs.device, &Device::Reset, hal::EmptyRequest());

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <utility>

#include "basekit/error.h"
#include "frame/client.h"
#include "service.grpc.pb.h"

namespace serpiogate::hal_calls {

namespace hal = ::serverProtoFiles;
using Dsp = hal::DspFunctions::Stub;
using Device = hal::DeviceFunctions::Stub;

// Both services of the daemon on one lazily dialled channel: the daemon may come later.
struct HalStubs {
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<hal::DspFunctions::Stub> dsp;
  std::unique_ptr<hal::DeviceFunctions::Stub> device;

  basekit::Result<void> Connect() {
    auto connected = ConnectService("DSP");
    if (!connected) return std::unexpected(connected.error());
    channel = std::move(*connected);
    dsp = hal::DspFunctions::NewStub(channel);
    device = hal::DeviceFunctions::NewStub(channel);
    return {};
  }
};

template <class Stub, class Request>
using GenericCall = grpc::Status (Stub::*)(grpc::ClientContext*, const Request&, hal::GenericResponse*);

// A call whose reply is the daemon's GenericResponse, as the area's `Record` {Type, Result}.
template <class Record>
struct GenericCallAs {
  template <class Stub, class Request>
  basekit::Result<Record> operator()(Stub& stub, GenericCall<Stub, Request> method, const Request& request) const {
    auto reply = UnaryCall(stub, method, request);
    if (!reply) return std::unexpected(reply.error());
    return Record{reply->type(), reply->result()};
  }
};
template <class Record>
inline constexpr GenericCallAs<Record> GenericAs{};

// A setter: its reply is ignored, success means that the call returned no error.
template <class Stub, class Request>
basekit::Result<void> Done(Stub& stub, GenericCall<Stub, Request> method, const Request& request) {
  auto reply = UnaryCall(stub, method, request);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

inline hal::SingleParameterRequest Single(std::string parameter) {
  hal::SingleParameterRequest request;
  request.set_parameter(std::move(parameter));
  return request;
}

}  // namespace serpiogate::hal_calls
