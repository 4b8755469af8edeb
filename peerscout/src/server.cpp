#include "src/server.h"

#include <grpcpp/grpcpp.h>

#include "basekit/format.h"

namespace peerscout {

basekit::Result<Serving> StartServer(int port, grpc::Service& service) {
  if (port < 0 || port > 65535) return basekit::Fail(basekit::Format("port %d is not valid", port));
  // Built here rather than by libs/rpc, whose servers all carry reflection: this one serves its
  // service alone.
  grpc::ServerBuilder builder;
  // A second daemon must not share a port that another one serves.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  const std::string address = basekit::Format("127.0.0.1:%d", port);
  int bound = 0;
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &bound);
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (server && bound == 0) server->Shutdown();
  if (!server || bound == 0) return basekit::Fail(basekit::Format("Cannot listen on %s", address));
  return Serving{std::move(server), bound};
}

}  // namespace peerscout
