#pragma once
// One unary call of a client: a fresh context, a deadline when the client's behaviour gives one, and
// a failed call as the error users read ("rpc error: code = Unavailable desc = ...").
//
//   auto reply = rpc::Call(*stub, &Stub::ListServices, request, std::chrono::seconds(5));
//   if (!reply) return std::unexpected(reply.error());
//
// Include it only from the .cpp that holds a client: it pulls in gRPC's client headers.

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <optional>
#include <type_traits>

#include "basekit/error.h"
#include "rpc/status.h"

namespace rpc {

template <class Stub, class Request, class Reply>
basekit::Result<Reply> Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                            const std::type_identity_t<Request>& request,
                            std::optional<std::chrono::milliseconds> deadline = std::nullopt) {
  grpc::ClientContext context;
  if (deadline) context.set_deadline(std::chrono::system_clock::now() + *deadline);
  Reply reply;
  if (auto status = (stub.*method)(&context, request, &reply); !status.ok()) return std::unexpected(ToError(status));
  return reply;
}

// The same under a deadline that several calls of one operation share.
template <class Stub, class Request, class Reply>
basekit::Result<Reply> Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                            const std::type_identity_t<Request>& request,
                            std::chrono::system_clock::time_point deadline) {
  grpc::ClientContext context;
  context.set_deadline(deadline);
  Reply reply;
  if (auto status = (stub.*method)(&context, request, &reply); !status.ok()) return std::unexpected(ToError(status));
  return reply;
}

// A call's outcome where the reply says nothing.
template <class Reply>
basekit::Result<void> Outcome(const basekit::Result<Reply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace rpc
