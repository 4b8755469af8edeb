#include "rpc/status.h"

#include <gtest/gtest.h>

namespace rpc {
namespace {

TEST(StatusTextTest, NamesTheCodeAndCarriesTheMessage) {
  struct Case {
    grpc::StatusCode code;
    std::string message;
    std::string text;
  };
  const Case cases[] = {
      {grpc::StatusCode::OK, "", "rpc error: code = OK desc = "},
      {grpc::StatusCode::CANCELLED, "context canceled", "rpc error: code = Canceled desc = context canceled"},
      {grpc::StatusCode::UNKNOWN, "Cannot open db", "rpc error: code = Unknown desc = Cannot open db"},
      {grpc::StatusCode::DEADLINE_EXCEEDED, "late", "rpc error: code = DeadlineExceeded desc = late"},
      {grpc::StatusCode::NOT_FOUND, "no key", "rpc error: code = NotFound desc = no key"},
      {grpc::StatusCode::FAILED_PRECONDITION, "x", "rpc error: code = FailedPrecondition desc = x"},
      {grpc::StatusCode::UNAVAILABLE, "connection refused",
       "rpc error: code = Unavailable desc = connection refused"},
      {grpc::StatusCode::UNAUTHENTICATED, "who", "rpc error: code = Unauthenticated desc = who"},
      // A number that no code has (within what the enum can hold, 5 bits and a sign).
      {static_cast<grpc::StatusCode>(20), "odd", "rpc error: code = Code(20) desc = odd"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusText(grpc::Status(c.code, c.message)), c.text);
}

TEST(StatusTest, UnknownCarriesTheErrorTextUnchanged) {
  const grpc::Status status = Unknown(basekit::Error("Cannot find key : missing"));
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(status.error_message(), "Cannot find key : missing");
}

TEST(StatusTest, ToErrorRendersTheStatus) {
  EXPECT_EQ(ToError(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down")).Text(),
            "rpc error: code = Unavailable desc = down");
}

}  // namespace
}  // namespace rpc
