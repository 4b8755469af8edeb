#pragma once
// How an area's service reaches its daemon: the connection to the address of its key, and one
// unary call on it with a fresh context and no deadline. Include it only from the .cpp that holds
// the area's gRPC client.
//
//   auto channel = ConnectService("BUTTONS");                // the address table, then a lazy dial
//   if (!channel) return std::unexpected(channel.error());   // "no configuration found for server ..."
//   stub_ = buttonproto::ButtonService::NewStub(*channel);
//   auto reply = UnaryCall(*stub_, &Stub::GetConfiguration, buttonproto::EmptyMessage());
//   if (!reply) return std::unexpected(reply.error());       // "rpc error: code = Unavailable desc = ..."

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <memory>
#include <string_view>

#include "basekit/error.h"
#include "frame/address.h"
#include "rpc/dial.h"
#include "rpc/status.h"

namespace serpiogate {

// The channel to the daemon of `key`. Dialling never waits: gRPC connects in the background, and a
// daemon that is down fails the calls, not the start.
inline basekit::Result<std::shared_ptr<grpc::Channel>> ConnectService(std::string_view key) {
  auto address = GetGrpcServerAddress(key);
  if (!address) return std::unexpected(address.error());
  return rpc::Dial(*address);
}

// One call without deadline; a failed status becomes an error with the status text.
template <class Stub, class Req, class Rep>
basekit::Result<Rep> UnaryCall(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
                               const Req& request) {
  grpc::ClientContext context;
  Rep reply;
  if (grpc::Status status = (stub.*method)(&context, request, &reply); !status.ok()) {
    return std::unexpected(rpc::ToError(status));
  }
  return reply;
}

}  // namespace serpiogate
