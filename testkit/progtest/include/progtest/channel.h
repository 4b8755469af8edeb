#pragma once
// gRPC channels to a program under test on a loopback port.

#include <grpcpp/channel.h>

#include <chrono>
#include <memory>

namespace progtest {

// A channel of its own that retries the connection quickly, for a program that may not listen yet:
// no other client's connection state carries over to it. A call waits for the connection only with
// wait_for_ready set: a client polls its connection only while a call is pending.
std::shared_ptr<grpc::Channel> Dial(int port);

// A channel to 127.0.0.1:port once it is connected, or null when nothing serves there by `timeout`.
std::shared_ptr<grpc::Channel> Connect(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace progtest
