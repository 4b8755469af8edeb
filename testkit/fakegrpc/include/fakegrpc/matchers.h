#pragma once
// gmock matchers for protobuf messages and for the fake's call log.
//
//   EXPECT_THAT(reply, EqualsProto(expected));
//   EXPECT_THAT(fake, WasCalledWith<pkg::SetRequest>("/pkg.Svc/Set", EqualsProto(request)));
//   EXPECT_THAT(fake, WasCalledWith<pkg::SetRequest>("/pkg.Svc/Set",
//                                                    Property(&pkg::SetRequest::name, "x")));
//   EXPECT_THAT(fake.Requests<pkg::SetRequest>("/pkg.Svc/Set"), ElementsAre(EqualsProto(a), EqualsProto(b)));

#include <gmock/gmock.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "fakegrpc/fake_server.h"

namespace fakegrpc {

namespace internal {

class EqualsProtoMatcher {
 public:
  explicit EqualsProtoMatcher(const google::protobuf::Message& expected) : expected_(expected.New()) {
    expected_->CopyFrom(expected);
  }

  template <class M>
  bool MatchAndExplain(const M& actual, testing::MatchResultListener* listener) const {
    const google::protobuf::Message& message = actual;
    if (message.GetDescriptor() != expected_->GetDescriptor()) {
      *listener << "which is a " << message.GetDescriptor()->full_name();
      return false;
    }
    google::protobuf::util::MessageDifferencer differencer;
    std::string differences;
    differencer.ReportDifferencesToString(&differences);
    if (differencer.Compare(*expected_, message)) return true;
    *listener << "which is {" << message.ShortDebugString() << "}, where " << differences;
    return false;
  }

  void DescribeTo(std::ostream* os) const { *os << "equals {" << expected_->ShortDebugString() << "}"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "differs from {" << expected_->ShortDebugString() << "}"; }

 private:
  std::shared_ptr<google::protobuf::Message> expected_;
};

template <class Req>
class WasCalledWithMatcher {
 public:
  using is_gtest_matcher = void;

  WasCalledWithMatcher(std::string method, testing::Matcher<const Req&> request)
      : method_(std::move(method)), request_(std::move(request)) {}

  bool MatchAndExplain(const FakeServer& fake, testing::MatchResultListener* listener) const {
    auto requests = fake.Requests<Req>(method_);
    for (const auto& request : requests) {
      if (request_.Matches(request)) return true;
    }
    if (requests.empty()) {
      *listener << "which had no call of " << method_;
      return false;
    }
    *listener << "whose calls of " << method_ << " were";
    for (const auto& request : requests) *listener << " {" << request.ShortDebugString() << "}";
    return false;
  }

  void DescribeTo(std::ostream* os) const {
    *os << "was called at " << method_ << " with a request that ";
    request_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "had no call at " << method_ << " with a request that ";
    request_.DescribeTo(os);
  }

 private:
  std::string method_;
  testing::Matcher<const Req&> request_;
};

}  // namespace internal

// Matches a message of the same type whose fields all equal those of `expected`.
inline testing::PolymorphicMatcher<internal::EqualsProtoMatcher> EqualsProto(
    const google::protobuf::Message& expected) {
  return testing::MakePolymorphicMatcher(internal::EqualsProtoMatcher(expected));
}

// Matches a FakeServer that logged at least one call of `method` whose request, as `Req`, matches
// the matcher `request`.
template <class Req, class M>
internal::WasCalledWithMatcher<Req> WasCalledWith(std::string method, M request) {
  return {std::move(method), testing::MatcherCast<const Req&>(std::move(request))};
}

// How a failed expectation on a FakeServer names it.
inline void PrintTo(const FakeServer& fake, std::ostream* os) { *os << "the fake server at " << fake.Address(); }

}  // namespace fakegrpc
