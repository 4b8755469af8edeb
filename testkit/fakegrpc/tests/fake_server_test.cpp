/*
 * Drives a fake gRPC server through real client stubs over loopback and checks both ends: what the
 * client receives and what the server has logged. The fixture gives each test a fresh server with
 * a stub connected to it, so scripts and logs do not carry over between tests. A test scripts a
 * method by its path, makes calls, then reads the results or the log. Streams open asynchronously,
 * so a test that pushes first waits until the stream is open; a push made earlier would reach
 * nobody.
 */
#include "fakegrpc/fake_server.h"

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "fakegrpc_testing.grpc.pb.h"

namespace {

using fakegrpc::Answer;
using fakegrpc::FakeServer;
using fakegrpc_testing::Desk;
using fakegrpc_testing::Number;
using fakegrpc_testing::Question;
using testing::ElementsAre;

// Scripts and the call log are keyed by the full gRPC path, "/package.Service/Method"; a bare
// "Ask" is rejected, as MistakesInTheScriptThrow checks.
constexpr std::string_view kAsk = "/fakegrpc_testing.Desk/Ask";
constexpr std::string_view kCount = "/fakegrpc_testing.Desk/Count";
constexpr std::string_view kWatch = "/fakegrpc_testing.Desk/Watch";
constexpr std::string_view kCollect = "/fakegrpc_testing.Desk/Collect";

Question Q(std::string text, int number = 0) {
  Question question;
  question.set_text(std::move(text));
  question.set_number(number);
  return question;
}

fakegrpc_testing::Answer A(std::string text) {
  fakegrpc_testing::Answer answer;
  answer.set_text(std::move(text));
  return answer;
}

struct Result {
  grpc::Status status;
  std::string text;
};

class FakeServerTest : public testing::Test {
 protected:
  std::unique_ptr<Desk::Stub> Connect(const FakeServer& server) {
    return Desk::NewStub(grpc::CreateChannel(server.Address(), grpc::InsecureChannelCredentials()));
  }

  // A zero `deadline` means that none is set, so the call then waits as long as the server takes.
  // The context is local because gRPC allows a ClientContext to serve one call only.
  Result Ask(std::string text, std::chrono::milliseconds deadline = std::chrono::milliseconds::zero()) {
    grpc::ClientContext context;
    if (deadline.count() > 0) context.set_deadline(std::chrono::system_clock::now() + deadline);
    fakegrpc_testing::Answer answer;
    grpc::Status status = stub_->Ask(&context, Q(std::move(text)), &answer);
    return {status, answer.text()};
  }

  // A stream opened on its own context; Read returns false at the end.
  struct Watcher {
    // Declared before `reader` so that it is destroyed after it: the reader uses the context for
    // as long as it lives. Watch fills the struct on the heap, which keeps the context at one
    // address.
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReader<fakegrpc_testing::Answer>> reader;
    // Blocks until a message or the end comes. "<end>" stands for a clean end and for a failure
    // alike; only Finish on the reader tells them apart.
    std::string Next() {
      fakegrpc_testing::Answer answer;
      return reader->Read(&answer) ? answer.text() : "<end>";
    }
  };
  std::unique_ptr<Watcher> Watch(Desk::Stub& stub, std::string text = "") {
    auto watcher = std::make_unique<Watcher>();
    watcher->reader = stub.Watch(&watcher->context, Q(std::move(text)));
    return watcher;
  }

  // Must stay above `stub_`, whose initializer reads this server's address. The reverse order of
  // destruction also drops the stub before its server.
  FakeServer fake_;
  std::unique_ptr<Desk::Stub> stub_ = Connect(fake_);
};

TEST_F(FakeServerTest, ListensOnLoopbackAtAFreePort) {
  EXPECT_GT(fake_.Port(), 0);
  EXPECT_EQ(fake_.Address(), "127.0.0.1:" + std::to_string(fake_.Port()));
}

TEST_F(FakeServerTest, AHeldPortCannotBeTakenTwice) {
  try {
    // The address includes the port that `fake_` already holds, so the constructor has to throw;
    // reaching FAIL means that two servers share one port.
    FakeServer second(fake_.Address());
    FAIL() << "a second server bound " << fake_.Address();
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot listen on " + fake_.Address());
  }
}

TEST_F(FakeServerTest, UnscriptedUnaryCallAnswersAnEmptyReply) {
  Result result = Ask("hello");
  EXPECT_TRUE(result.status.ok()) << result.status.error_message();
  EXPECT_EQ(result.text, "");
}

TEST_F(FakeServerTest, CannedReplyAnswersEveryCall) {
  fake_.Reply(kAsk, A("forty-two"));
  EXPECT_EQ(Ask("first").text, "forty-two");
  EXPECT_EQ(Ask("second").text, "forty-two");
}

TEST_F(FakeServerTest, FailureCarriesCodeAndText) {
  const struct {
    grpc::StatusCode code;
    std::string text;
  } cases[] = {
      {grpc::StatusCode::UNKNOWN, "Cannot read the volume"},
      {grpc::StatusCode::NOT_FOUND, "no such unit"},
      {grpc::StatusCode::UNAVAILABLE, ""},
  };
  for (const auto& c : cases) {
    // Each Fail replaces the standing answer of the round before, so one server serves all three
    // cases. The last case checks that an empty text stays empty and is not filled with a default.
    fake_.Fail(kAsk, c.code, c.text);
    Result result = Ask("x");
    EXPECT_EQ(result.status.error_code(), c.code) << c.text;
    EXPECT_EQ(result.status.error_message(), c.text);
  }
}

TEST_F(FakeServerTest, QueuedAnswersComeInOrderThenTheStandingOne) {
  // The standing answer is set first, yet the queued ones go ahead of it. The five calls get
  // "one", the INTERNAL failure, "three", then "always" twice: a queued answer is used up by one
  // call, the standing one is not.
  fake_.Reply(kAsk, A("always"));
  fake_.ReplyOnce(kAsk, A("one"));
  fake_.FailOnce(kAsk, grpc::StatusCode::INTERNAL, "two fails");
  fake_.ReplyOnce(kAsk, A("three"));

  EXPECT_EQ(Ask("").text, "one");
  Result second = Ask("");
  EXPECT_EQ(second.status.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(second.status.error_message(), "two fails");
  EXPECT_EQ(Ask("").text, "three");
  EXPECT_EQ(Ask("").text, "always");
  EXPECT_EQ(Ask("").text, "always");
}

TEST_F(FakeServerTest, TypedHandlerAnswersFromTheRequestOrFails) {
  // The return type is spelled out because the two returns differ, a Status and a message; the
  // lambda could not deduce one type from them. Both convert to Answer.
  fake_.On<Question, fakegrpc_testing::Answer>(kAsk, [](const Question& question) -> Answer<fakegrpc_testing::Answer> {
    if (question.text().empty()) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "empty question");
    return A("re: " + question.text());
  });
  EXPECT_EQ(Ask("volume").text, "re: volume");
  Result refused = Ask("");
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(refused.status.error_message(), "empty question");
}

TEST_F(FakeServerTest, DelayHoldsTheAnswerBack) {
  fake_.Reply(kAsk, A("late"));
  fake_.Delay(kAsk, std::chrono::hours(1));
  // The 100 ms deadline runs out long before the hour does, so the client gives up by itself and
  // the test stays short.
  EXPECT_EQ(Ask("x", std::chrono::milliseconds(100)).status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  // The delay is the method's own: another method answers at once.
  grpc::ClientContext context;
  Number number;
  EXPECT_TRUE(stub_->Count(&context, Q("x"), &number).ok());

  // Lifting the delay leaves the scripted reply in place: the next call gets "late" without a new
  // Reply.
  fake_.Delay(kAsk, std::chrono::milliseconds::zero());
  EXPECT_EQ(Ask("x").text, "late");
}

TEST_F(FakeServerTest, ABlockedHandlerDoesNotHoldUpOtherCalls) {
  // Ask answers only once Count has been called: a fake that ran calls one at a time would hang.
  fake_.On<Question, fakegrpc_testing::Answer>(kAsk, [this](const Question&) -> Answer<fakegrpc_testing::Answer> {
    // Runs inside the Ask call and holds it open until Count is logged. Should that wait give up,
    // the text "timed out" fails the last check with a clear reason.
    return A(fake_.WaitForCalls(kCount, 1) ? "counted" : "timed out");
  });
  auto asked = std::async(std::launch::async, [this] { return Ask("x"); });
  // Returns while Ask is still unanswered, which shows that a call is logged before its handler
  // finishes. Sending Count only now makes sure that the two calls overlap.
  ASSERT_TRUE(fake_.WaitForCalls(kAsk, 1));
  grpc::ClientContext context;
  Number number;
  EXPECT_TRUE(stub_->Count(&context, Q("x"), &number).ok());
  EXPECT_EQ(asked.get().text, "counted");
}

TEST_F(FakeServerTest, CallLogKeepsEveryRequestInOrder) {
  Ask("one");
  grpc::ClientContext context;
  Number number;
  stub_->Count(&context, Q("two", 2), &number);
  Ask("three");

  // Calls holds the requests of all methods in one sequence, here Ask, Count, Ask, while CallCount
  // and Requests below pick out a single method: two Asks, "one" and "three".
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, kAsk);
  EXPECT_EQ(calls[1].method, kCount);
  EXPECT_EQ(calls[1].As<Question>().number(), 2);
  EXPECT_EQ(fake_.CallCount(kAsk), 2);
  std::vector<std::string> texts;
  for (const auto& question : fake_.Requests<Question>(kAsk)) texts.push_back(question.text());
  EXPECT_THAT(texts, ElementsAre("one", "three"));
}

TEST_F(FakeServerTest, WaitForCallsSeesCallsFromManyThreads) {
  constexpr int kThreads = 8, kCalls = 5;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kCalls; ++i) Ask("x");
    });
  }
  // 8 threads with 5 calls each make 40. The long timeout is only a ceiling for slow machines, as
  // the wait ends with the fortieth call.
  EXPECT_TRUE(fake_.WaitForCalls(kAsk, kThreads * kCalls, std::chrono::seconds(60)));
  // Destroying a jthread joins it, so no client is still calling when the exact count is taken.
  threads.clear();
  EXPECT_EQ(fake_.CallCount(kAsk), kThreads * kCalls);
  // A 41st call never comes, so this wait runs its full 20 ms and reports false.
  EXPECT_FALSE(fake_.WaitForCalls(kAsk, kThreads * kCalls + 1, std::chrono::milliseconds(20)));
}

TEST_F(FakeServerTest, StreamDeliversPushesInOrderAndEndsWithTheGivenStatus) {
  auto watcher = Watch(*stub_, "levels");
  // Push returns the number of streams it reached, so the stream must be open before the counts of
  // 1 below can hold.
  ASSERT_TRUE(fake_.WaitForStreams(kWatch, 1));
  EXPECT_EQ(fake_.Requests<Question>(kWatch).at(0).text(), "levels");

  EXPECT_EQ(fake_.Push(kWatch, A("one")), 1);
  EXPECT_EQ(fake_.Push(kWatch, A("two")), 1);
  EXPECT_EQ(fake_.EndStreams(kWatch, grpc::Status(grpc::StatusCode::ABORTED, "over")), 1);
  // The stream leaves the open list at once, though the client has read nothing yet. The two
  // messages pushed before the end are still delivered, and the status follows them.
  EXPECT_EQ(fake_.OpenStreams(kWatch), 0);
  EXPECT_EQ(fake_.Push(kWatch, A("too late")), 0);

  EXPECT_EQ(watcher->Next(), "one");
  EXPECT_EQ(watcher->Next(), "two");
  EXPECT_EQ(watcher->Next(), "<end>");
  grpc::Status status = watcher->reader->Finish();
  EXPECT_EQ(status.error_code(), grpc::StatusCode::ABORTED);
  EXPECT_EQ(status.error_message(), "over");
}

TEST_F(FakeServerTest, PushReachesEveryOpenStream) {
  auto first = Watch(*stub_);
  auto second = Watch(*stub_);
  ASSERT_TRUE(fake_.WaitForStreams(kWatch, 2));
  EXPECT_EQ(fake_.Push(kWatch, A("both")), 2);
  EXPECT_EQ(first->Next(), "both");
  EXPECT_EQ(second->Next(), "both");
}

TEST_F(FakeServerTest, RefusedOpenFailsBeforeAnyMessageAndTheNextOpenWorks) {
  // Used up by the first open alone; the second finds nothing scripted and is accepted.
  fake_.FailOnce(kWatch, grpc::StatusCode::UNAVAILABLE, "not yet");
  auto refused = Watch(*stub_);
  EXPECT_EQ(refused->Next(), "<end>");
  grpc::Status status = refused->reader->Finish();
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(status.error_message(), "not yet");
  EXPECT_EQ(fake_.OpenStreams(kWatch), 0);

  auto accepted = Watch(*stub_);
  ASSERT_TRUE(fake_.WaitForStreams(kWatch, 1));
  fake_.Push(kWatch, A("now"));
  EXPECT_EQ(accepted->Next(), "now");
  // A refused open still counts as a call, although it never counted as an open stream.
  EXPECT_EQ(fake_.CallCount(kWatch), 2);
}

TEST_F(FakeServerTest, OpenHandlerGivesTheFirstMessagesOrRefuses) {
  fake_.OnOpen<Question, fakegrpc_testing::Answer>(
      kWatch, [](const Question& question) -> Answer<std::vector<fakegrpc_testing::Answer>> {
        if (question.text() == "no") return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "refused");
        // These messages go out as the stream opens, ahead of any push, so the client reads "hello
        // you", "current" and then "update".
        return std::vector{A("hello " + question.text()), A("current")};
      });
  auto watcher = Watch(*stub_, "you");
  ASSERT_TRUE(fake_.WaitForStreams(kWatch, 1));
  fake_.Push(kWatch, A("update"));
  EXPECT_EQ(watcher->Next(), "hello you");
  EXPECT_EQ(watcher->Next(), "current");
  EXPECT_EQ(watcher->Next(), "update");

  auto refused = Watch(*stub_, "no");
  EXPECT_EQ(refused->Next(), "<end>");
  EXPECT_EQ(refused->reader->Finish().error_code(), grpc::StatusCode::PERMISSION_DENIED);
}

TEST_F(FakeServerTest, AStreamCancelledByItsClientIsNoLongerOpen) {
  auto watcher = Watch(*stub_);
  ASSERT_TRUE(fake_.WaitForStreams(kWatch, 1));
  watcher->context.TryCancel();
  EXPECT_EQ(watcher->Next(), "<end>");
  EXPECT_EQ(watcher->reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
  // The cancel reaches the server on its own time; the stream leaves the open list then.
  for (int i = 0; i < 500 && fake_.OpenStreams(kWatch) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after about 5 s (500 rounds of 10 ms), so a stream that stays open
  // fails here instead of hanging the test.
  EXPECT_EQ(fake_.OpenStreams(kWatch), 0);
  EXPECT_EQ(fake_.Push(kWatch, A("nobody")), 0);
}

TEST_F(FakeServerTest, AStreamCancelledWhileItsOpenIsHeldBackNeverOpens) {
  // Long enough for the cancel to arrive while the open is still held back.
  fake_.Delay(kWatch, std::chrono::milliseconds(200));
  auto watcher = Watch(*stub_);
  ASSERT_TRUE(fake_.WaitForCalls(kWatch, 1));  // logged on arrival, now held back by the delay
  watcher->context.TryCancel();
  EXPECT_EQ(watcher->Next(), "<end>");
  EXPECT_EQ(watcher->reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
  // The held-back open ends on its own time without touching the finished call; a later stream
  // opens as usual, with what it is scripted to start with.
  fake_.Delay(kWatch, std::chrono::milliseconds(0));
  fake_.OnOpen<Question, fakegrpc_testing::Answer>(
      kWatch, [](const Question&) -> Answer<std::vector<fakegrpc_testing::Answer>> { return std::vector{A("first")}; });
  // No WaitForStreams is needed here: the message comes from the open handler, not from a push
  // that could run too early.
  auto next = Watch(*stub_);
  EXPECT_EQ(next->Next(), "first");
}

TEST_F(FakeServerTest, DestructionEndsOpenStreamsAndCutsDelaysShort) {
  // A server of its own, because the test destroys it halfway while its clients are still waiting.
  auto server = std::make_unique<FakeServer>();
  auto stub = Connect(*server);
  auto watcher = Watch(*stub);
  ASSERT_TRUE(server->WaitForStreams(kWatch, 1));
  server->Delay(kAsk, std::chrono::hours(1));
  auto asked = std::async(std::launch::async, [&] {
    grpc::ClientContext context;
    fakegrpc_testing::Answer answer;
    return stub->Ask(&context, Q("x"), &answer);
  });
  // Without this wait the server could be gone before Ask arrives, and the call would fail instead
  // of having its delay cut short.
  ASSERT_TRUE(server->WaitForCalls(kAsk, 1));

  server.reset();
  EXPECT_EQ(watcher->Next(), "<end>");
  // A stream ended by the server's destruction finishes with OK, not with an error.
  EXPECT_TRUE(watcher->reader->Finish().ok());
  EXPECT_TRUE(asked.get().ok());  // answered at once, not after an hour
}

TEST_F(FakeServerTest, ClientStreamingMethodsAreNotServed) {
  grpc::ClientContext context;
  fakegrpc_testing::Answer answer;
  auto writer = stub_->Collect(&context, &answer);
  writer->WritesDone();
  EXPECT_EQ(writer->Finish().error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // A call that is not served is not logged either.
  EXPECT_EQ(fake_.CallCount(kCollect), 0);
}

// The errors surface while the test is being scripted, not later as a strange answer to a client.
// Requests<Number> throws although no call was made, so the type is checked against the method and
// not against logged requests.
TEST_F(FakeServerTest, MistakesInTheScriptThrow) {
  const struct {
    std::string_view what;
    std::function<void()> script;
  } cases[] = {
      {"unknown method", [this] { fake_.Reply("/fakegrpc_testing.Desk/Nope", A("")); }},
      {"malformed name", [this] { fake_.Fail("Ask", grpc::Status::CANCELLED); }},
      {"reply of the wrong type", [this] { fake_.Reply(kAsk, Number()); }},
      {"canned reply for a stream", [this] { fake_.Reply(kWatch, A("")); }},
      {"push to a unary method", [this] { fake_.Push(kAsk, A("")); }},
      {"push of the wrong type", [this] { fake_.Push(kWatch, Number()); }},
      {"client stream", [this] { fake_.Fail(kCollect, grpc::Status::CANCELLED); }},
      {"requests of the wrong type", [this] { fake_.Requests<Number>(kAsk); }},
      {"handler of the wrong request type",
       [this] { fake_.On<Number, fakegrpc_testing::Answer>(kAsk, [](const Number&) { return A(""); }); }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.script(), std::invalid_argument) << c.what;
}

}  // namespace
