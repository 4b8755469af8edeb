#pragma once
// One unary call of a client wrapper: a fresh context, no deadline, and a failed call as the error
// users read ("rpc error: code = Unavailable desc = ...").
//   auto reply = Call(*stubs->dsp, &pb::DspFunctions::Stub::GetNumberOfChannels, pb::EmptyRequest());

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <type_traits>

#include "basekit/error.h"
#include "rpc/status.h"

namespace presetvault {

template <class Stub, class Request, class Reply>
basekit::Result<Reply> Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                            const std::type_identity_t<Request>& request) {
  grpc::ClientContext context;
  Reply reply;
  if (auto status = (stub.*method)(&context, request, &reply); !status.ok()) return basekit::Fail(rpc::ToError(status));
  return reply;
}

// A call's outcome where the reply says nothing.
template <class Reply>
basekit::Result<void> Outcome(const basekit::Result<Reply>& reply) {
  if (!reply) return basekit::Fail(reply.error());
  return {};
}

}  // namespace presetvault
