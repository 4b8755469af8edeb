/*
 * Opens insecure channels to a loopback port, either at once or only after the port answers.
 */
#include "progtest/channel.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <string>

#include "progtest/port.h"

namespace progtest {

std::shared_ptr<grpc::Channel> Dial(int port) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 50);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 200);
  // Channels otherwise share connections, and their back-off, through a global pool.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args);
}

std::shared_ptr<grpc::Channel> Connect(int port, std::chrono::milliseconds timeout) {
  // Fixed before the port wait so that both waits share one timeout: a port that opens after 3 s
  // of 10 leaves 7 for the channel.
  const auto deadline = std::chrono::system_clock::now() + timeout;
  if (!WaitForPort(port, timeout)) return nullptr;
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  if (!channel->WaitForConnected(deadline)) return nullptr;
  return channel;
}

}  // namespace progtest
