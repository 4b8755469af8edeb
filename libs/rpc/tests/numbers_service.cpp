#include "numbers_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rpc::testing {

constexpr auto kPatience = std::chrono::seconds(10);

void NumbersService::Script(std::vector<Plan> plans) {
  std::lock_guard lock(mutex_);
  plans_.assign(plans.begin(), plans.end());
}

bool NumbersService::WaitForCalls(int calls) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return calls_ >= calls; });
}

bool NumbersService::WaitForCancels(int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return cancels_ >= count; });
}

grpc::Status NumbersService::Echo(grpc::ServerContext*, const rpc_testing::Number* request,
                                  rpc_testing::Number* reply) {
  reply->set_value(request->value());
  return grpc::Status::OK;
}

grpc::Status NumbersService::Count(grpc::ServerContext* context, const rpc_testing::Number*,
                                   grpc::ServerWriter<rpc_testing::Number>* writer) {
  Plan plan{.hold = true};
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (!plans_.empty()) {
      plan = plans_.front();
      plans_.pop_front();
    }
  }
  changed_.notify_all();
  for (int value : plan.values) {
    rpc_testing::Number number;
    number.set_value(value);
    writer->Write(number);
  }
  if (!plan.hold) return plan.end;
  std::unique_lock lock(mutex_);
  while (!context->IsCancelled()) changed_.wait_for(lock, std::chrono::milliseconds(5));
  ++cancels_;
  changed_.notify_all();
  return grpc::Status::CANCELLED;
}

RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace rpc::testing
