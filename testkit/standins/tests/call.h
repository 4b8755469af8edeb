#pragma once
// One unary call through a real generated stub, for the stand-ins' tests:
//   auto [status, reply] = Call(*stub, &Stub::GetMode);
//   EXPECT_TRUE(Ok(Call(*stub, &Stub::SetMode, mode).status));

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace standins_test {

template <class Rep>
struct Reply {
  grpc::Status status;
  Rep reply;
};

template <class Stub, class Req, class Rep>
Reply<Rep> Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
                const Req& request = Req()) {
  grpc::ClientContext context;
  Reply<Rep> result;
  result.status = (stub.*method)(&context, request, &result.reply);
  return result;
}

template <class Service>
std::unique_ptr<typename Service::Stub> Connect(const std::string& address) {
  return Service::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
}

inline testing::AssertionResult Ok(const grpc::Status& status) {
  if (status.ok()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "status " << status.error_code() << " \"" << status.error_message() << "\"";
}

// A refusal as the daemons answer one: UNKNOWN with the daemon's text.
inline testing::AssertionResult IsRefusal(const grpc::Status& status, const std::string& text) {
  if (status.error_code() == grpc::StatusCode::UNKNOWN && status.error_message() == text)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "status " << status.error_code() << " \"" << status.error_message()
                                     << "\", not UNKNOWN \"" << text << "\"";
}

}  // namespace standins_test
