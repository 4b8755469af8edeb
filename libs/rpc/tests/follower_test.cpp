#include "rpc/follower.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <optional>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "numbers_service.h"
#include "rpc/dial.h"
#include "rpc/server.h"

namespace rpc {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr auto kPatience = 10s;

// Things the follower's thread reports, collected for the test's thread.
class Events {
 public:
  void Add(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  bool WaitForSize(std::size_t size) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return events_.size() >= size; });
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// A logger whose lines, from the level on and without the line end, go to `events`.
class TestLogger : public basekit::Logger {
 public:
  explicit TestLogger(std::function<void(std::string)> add)
      : basekit::Logger(basekit::LogStyle::kLeveled, [add = std::move(add)](std::string_view line) {
          line = line.substr(std::min(line.find('['), line.size()));
          if (line.ends_with('\n')) line.remove_suffix(1);
          add(std::string(line));
        }) {}
};

TEST(ClassifyTest, AnErrorBeforeTheFirstMessageIsAFailedOpen) {
  struct Case {
    grpc::StatusCode code;
    std::size_t messages;
    StreamOutcome::Kind kind;
  };
  const Case cases[] = {
      {grpc::StatusCode::OK, 0, StreamOutcome::Kind::kEnded},
      {grpc::StatusCode::OK, 3, StreamOutcome::Kind::kEnded},
      {grpc::StatusCode::UNAVAILABLE, 0, StreamOutcome::Kind::kOpenFailed},
      {grpc::StatusCode::UNIMPLEMENTED, 0, StreamOutcome::Kind::kOpenFailed},
      {grpc::StatusCode::UNAVAILABLE, 1, StreamOutcome::Kind::kEnded},  // the peer went away mid-stream
  };
  for (const auto& c : cases) {
    const StreamOutcome outcome = Classify(grpc::Status(c.code, "gone"), c.messages);
    EXPECT_EQ(outcome.kind, c.kind) << "code " << c.code << ", " << c.messages << " messages";
  }
  EXPECT_EQ(Classify(grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"), 0).error,
            "rpc error: code = Unavailable desc = gone");
}

// The loop itself, with a pass that plays a script of outcomes, on a clock that only the test moves.
TEST(StreamFollowerTest, WaitsTheDelayOnlyAfterAFailedOpenAndLogsIt) {
  Events events;
  const std::vector<StreamOutcome> script = {
      StreamOutcome::OpenFailed("refused"), StreamOutcome::Ended(), StreamOutcome::Ended(),
      StreamOutcome::OpenFailed("refused again")};
  std::size_t next = 0;
  std::atomic<StreamFollower*> self = nullptr;
  basekit::ManualClock clock;
  TestLogger log([&](std::string line) { events.Add(std::move(line)); });
  std::optional<StreamFollower> follower;
  follower.emplace(
      [&](grpc::ClientContext*) {
        events.Add("open");
        if (next == script.size()) {
          while (self.load() == nullptr) std::this_thread::yield();
          self.load()->Stop();  // from the follower's own thread: must not wait for itself
          return StreamOutcome::Ended();
        }
        return script[next++];
      },
      FollowOptions{.name = "test stream", .retry_delay = 250ms, .log = &log, .clock = &clock});
  self = &*follower;

  clock.WaitForSleepers(1);
  EXPECT_THAT(events.Get(), ElementsAre("open", "[ERROR] Cannot open test stream : refused"));
  clock.Advance(249ms);
  EXPECT_EQ(clock.Sleepers(), 1u);  // still waiting: not reopened early
  clock.Advance(1ms);

  clock.WaitForSleepers(1);  // the two ends reopened without a wait, the next failure waits again
  EXPECT_THAT(events.Get(), ElementsAre("open", "[ERROR] Cannot open test stream : refused",  //
                                        "open", "open",                                      //
                                        "open", "[ERROR] Cannot open test stream : refused again"));
  clock.Advance(250ms);
  ASSERT_TRUE(events.WaitForSize(7));
  follower.reset();
  EXPECT_EQ(events.Get().size(), 7u);  // no pass after the stop
}

class FollowNumbersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::Start("127.0.0.1:0", {&service_});
    ASSERT_TRUE(started) << started.error().Text();
    server_ = std::move(*started);
    stub_ = rpc_testing::Numbers::NewStub(Dial(fmt::format("127.0.0.1:{}", server_->Port())));
  }

  // A pass on Count that records each message's value.
  StreamPass CountPass(Events& values) {
    return ReadEach(
        [this](grpc::ClientContext* context) { return stub_->Count(context, rpc_testing::Number()); },
        [&values](rpc_testing::Number number) { values.Add(std::to_string(number.value())); });
  }

  testing::NumbersService service_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<rpc_testing::Numbers::Stub> stub_;
};

TEST_F(FollowNumbersTest, DeliversInOrderAndReopensAtOnceAfterAnEnd) {
  service_.Script({{.values = {1, 2, 3}},
                   {.values = {4, 5}, .end = grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone")},
                   {},  // ended OK without a message
                   {.values = {6}, .hold = true}});
  Events values;
  basekit::ManualClock clock;  // never moved: a wait anywhere would stall the stream
  StreamFollower follower(CountPass(values), {.name = "numbers stream", .retry_delay = 1h, .clock = &clock});
  ASSERT_TRUE(values.WaitForSize(6));
  // The fourth stream is held open: stopping must cancel it rather than wait for the server.
  follower.Stop();
  EXPECT_TRUE(service_.WaitForCancels(1));
  EXPECT_THAT(values.Get(), ElementsAre("1", "2", "3", "4", "5", "6"));
}

TEST_F(FollowNumbersTest, AnErrorBeforeAnyMessageWaitsTheDelay) {
  service_.Script({{.end = grpc::Status(grpc::StatusCode::UNAVAILABLE, "not yet")},
                   {.end = grpc::Status(grpc::StatusCode::NOT_FOUND, "no such thing")},
                   {.values = {7}, .hold = true}});
  Events events;
  TestLogger log([&](std::string line) { events.Add(std::move(line)); });
  basekit::ManualClock clock;
  StreamFollower follower(
      ReadEach(
          [&](grpc::ClientContext* context) {
            events.Add("open");
            return stub_->Count(context, rpc_testing::Number());
          },
          [&](rpc_testing::Number number) { events.Add(std::to_string(number.value())); }),
      {.name = "numbers stream", .retry_delay = 200ms, .log = &log, .clock = &clock});
  for (int failure = 0; failure < 2; ++failure) {
    clock.WaitForSleepers(1);
    clock.Advance(200ms);
  }
  ASSERT_TRUE(events.WaitForSize(6));
  follower.Stop();
  EXPECT_THAT(events.Get(),
              ElementsAre("open", "[ERROR] Cannot open numbers stream : rpc error: code = Unavailable desc = not yet",
                          "open",
                          "[ERROR] Cannot open numbers stream : rpc error: code = NotFound desc = no such thing",
                          "open", "7"));
}

TEST(StreamFollowerPeerDownTest, RetriesAfterTheRealDelay) {
  testing::RefusingPort down;
  auto stub = rpc_testing::Numbers::NewStub(Dial(fmt::format("127.0.0.1:{}", down.Port())));
  Events lines;
  std::vector<std::chrono::steady_clock::time_point> times;  // written by the follower, read after Stop
  TestLogger log([&](std::string line) {
    times.push_back(std::chrono::steady_clock::now());
    lines.Add(std::move(line));
  });
  StreamFollower follower(ReadEach([&](grpc::ClientContext* context) { return stub->Count(context, {}); },
                                   [](rpc_testing::Number) {}),
                          {.name = "numbers stream",
                           .retry_delay = 200ms,
                           .log = &log});
  ASSERT_TRUE(lines.WaitForSize(2));
  follower.Stop();
  EXPECT_THAT(lines.Get()[0], StartsWith("[ERROR] Cannot open numbers stream : rpc error: code = Unavailable desc = "));
  EXPECT_GE(times[1] - times[0], 200ms);
}

TEST(StreamFollowerPeerDownTest, StopCutsTheDelayShort) {
  testing::RefusingPort down;
  auto stub = rpc_testing::Numbers::NewStub(Dial(fmt::format("127.0.0.1:{}", down.Port())));
  Events lines;
  TestLogger log([&](std::string line) { lines.Add(std::move(line)); });
  StreamFollower follower(ReadEach([&](grpc::ClientContext* context) { return stub->Count(context, {}); },
                                   [](rpc_testing::Number) {}),
                          {.name = "numbers stream", .retry_delay = 1h, .log = &log});
  ASSERT_TRUE(lines.WaitForSize(1));  // logged just before the wait begins
  const auto before = std::chrono::steady_clock::now();
  follower.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1min);  // did not sit out the hour
  EXPECT_THAT(lines.Get(), ElementsAre(HasSubstr("Unavailable")));
}

}  // namespace
}  // namespace rpc
