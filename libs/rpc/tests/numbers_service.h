#pragma once
// A scriptable Numbers service for the runtime's tests: each Count call follows the next plan.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "rpc_testing.grpc.pb.h"

namespace rpc::testing {

struct Plan {
  std::vector<int> values{};             // sent in order
  grpc::Status end = grpc::Status::OK;   // how the stream ends after them
  bool hold = false;                     // instead of ending, stay open until the client cancels
};

class NumbersService final : public rpc_testing::Numbers::Service {
 public:
  // Plans for the next Count calls, in order; a call after the last plan holds the stream open.
  void Script(std::vector<Plan> plans);

  // Waits until Count has been called `calls` times; false after a few seconds.
  bool WaitForCalls(int calls);
  // Waits until `count` held streams ended because the client cancelled them; false after a few seconds.
  bool WaitForCancels(int count);

  grpc::Status Echo(grpc::ServerContext* context, const rpc_testing::Number* request,
                    rpc_testing::Number* reply) override;
  grpc::Status Count(grpc::ServerContext* context, const rpc_testing::Number* request,
                     grpc::ServerWriter<rpc_testing::Number>* writer) override;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Plan> plans_;
  int calls_ = 0;
  int cancels_ = 0;
};

// A loopback port held by a socket that never listens: connections to it are refused, and no other
// test can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace rpc::testing
