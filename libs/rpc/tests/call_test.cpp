#include "rpc/call.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "numbers_service.h"
#include "rpc/dial.h"
#include "rpc/server.h"

namespace rpc {
namespace {

using namespace std::chrono_literals;

// A loopback listener that accepts connections in the kernel but never speaks: a call to it waits
// for its deadline.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(CallTest, AnsweredCallGivesTheReply) {
  testing::NumbersService service;
  auto server = Server::Start("127.0.0.1:0", {&service});
  ASSERT_TRUE(server) << server.error().Text();
  auto stub = rpc_testing::Numbers::NewStub(Dial(fmt::format("127.0.0.1:{}", (*server)->Port())));
  rpc_testing::Number request;
  request.set_value(7);
  auto reply = Call(*stub, &rpc_testing::Numbers::Stub::Echo, request, 5s);
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->value(), 7);
  EXPECT_TRUE(Outcome(reply));
  (*server)->Stop();
}

TEST(CallTest, APeerThatNeverAnswersEndsTheCallAtItsDeadline) {
  SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  auto stub = rpc_testing::Numbers::NewStub(Dial(fmt::format("127.0.0.1:{}", silent.Port())));
  auto reply = Call(*stub, &rpc_testing::Numbers::Stub::Echo, rpc_testing::Number(), 200ms);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Text(), "rpc error: code = DeadlineExceeded desc = Deadline Exceeded");
  EXPECT_FALSE(Outcome(reply));
}

}  // namespace
}  // namespace rpc
