/*
 * Checks the protobuf and call-log matchers for their verdicts and for the text they print when an
 * assertion fails. The log matcher is run against a real fake server, first with no calls and then
 * with two, since its explanation differs between the cases.
 */
#include "fakegrpc/matchers.h"

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "fakegrpc_testing.grpc.pb.h"

namespace {

using fakegrpc::EqualsProto;
using fakegrpc::FakeServer;
using fakegrpc::WasCalledWith;
using fakegrpc_testing::Question;
using testing::Not;
using testing::Property;

constexpr std::string_view kAsk = "/fakegrpc_testing.Desk/Ask";

Question Q(std::string text, int number) {
  Question question;
  question.set_text(std::move(text));
  question.set_number(number);
  return question;
}

// Returns only the explanation and drops the verdict, so it serves for matches and mismatches
// alike.
template <class Matcher, class T>
std::string Explain(const Matcher& matcher, const T& value) {
  testing::StringMatchResultListener listener;
  testing::ExplainMatchResult(matcher, value, &listener);
  return listener.str();
}

TEST(EqualsProtoTest, ComparesEveryField) {
  EXPECT_THAT(Q("a", 1), EqualsProto(Q("a", 1)));
  EXPECT_THAT(Q("a", 1), Not(EqualsProto(Q("a", 2))));
  EXPECT_THAT(Q("a", 1), Not(EqualsProto(Q("b", 1))));
  EXPECT_THAT(Question(), EqualsProto(Question()));
  // The explanation has to name the field that differs; here the text is equal and only the number
  // is not.
  EXPECT_THAT(Explain(EqualsProto(Q("a", 1)), Q("a", 2)), testing::HasSubstr("number"));
  EXPECT_EQ(testing::DescribeMatcher<Question>(EqualsProto(Q("a", 1))), "equals {text: \"a\" number: 1}");
}

TEST(EqualsProtoTest, AMessageOfAnotherTypeDoesNotMatch) {
  fakegrpc_testing::Answer answer;
  // Both messages are empty, so only their types can tell them apart.
  EXPECT_THAT(answer, Not(EqualsProto(Question())));
  EXPECT_EQ(Explain(EqualsProto(Question()), answer), "which is a fakegrpc_testing.Answer");
}

TEST(WasCalledWithTest, MatchesWhenAnyLoggedRequestMatches) {
  FakeServer fake;
  auto stub = fakegrpc_testing::Desk::NewStub(grpc::CreateChannel(fake.Address(), grpc::InsecureChannelCredentials()));
  // With no call logged nothing can match, whatever the inner matcher is.
  EXPECT_THAT(fake, Not(WasCalledWith<Question>(std::string(kAsk), EqualsProto(Q("b", 2)))));
  EXPECT_EQ(Explain(WasCalledWith<Question>(std::string(kAsk), EqualsProto(Q("b", 2))), fake),
            "which had no call of /fakegrpc_testing.Desk/Ask");

  // Two different requests, so that the checks below match once on the second and once on the
  // first: one hit anywhere in the log is enough.
  for (const auto& question : {Q("a", 1), Q("b", 2)}) {
    grpc::ClientContext context;
    fakegrpc_testing::Answer answer;
    ASSERT_TRUE(stub->Ask(&context, question, &answer).ok());
  }
  EXPECT_THAT(fake, WasCalledWith<Question>(std::string(kAsk), EqualsProto(Q("b", 2))));
  // The inner matcher may be any matcher of the request type, not just EqualsProto.
  EXPECT_THAT(fake, WasCalledWith<Question>(std::string(kAsk), Property(&Question::text, "a")));
  EXPECT_THAT(fake, Not(WasCalledWith<Question>(std::string(kAsk), EqualsProto(Q("c", 3)))));
  // On a mismatch the logged requests are listed in call order, which shows at once what was sent
  // instead.
  EXPECT_EQ(Explain(WasCalledWith<Question>(std::string(kAsk), EqualsProto(Q("c", 3))), fake),
            "whose calls of /fakegrpc_testing.Desk/Ask were {text: \"a\" number: 1} {text: \"b\" number: 2}");
  EXPECT_EQ(
      testing::DescribeMatcher<const FakeServer&>(WasCalledWith<Question>(std::string(kAsk), EqualsProto(Q("c", 3)))),
      "was called at /fakegrpc_testing.Desk/Ask with a request that equals {text: \"c\" number: 3}");
}

}  // namespace
