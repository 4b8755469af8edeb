/*
 * Tests basekit::Channel both with a queue and as a rendezvous, where a send succeeds only when a
 * receiver takes the value. Helper threads block on one end while the test acts on the other by
 * sending, receiving, closing or requesting a stop. The threads capture local channels by
 * reference, so each channel is declared before the threads that use it and outlives them. Failed
 * receives are told apart by their ChannelError.
 */
#include "basekit/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using basekit::Channel;
using basekit::ChannelError;
using namespace std::chrono_literals;

// Retries until a receiver is waiting, so that a test need not guess how long a task takes to block.
// Closes the channel when nobody came, so that the waiting test task ends and the test fails.
template <class T>
bool SendWhenSomeoneWaits(Channel<T>& channel, T value) {
  // At 100 us or more per round, 20000 rounds wait at least 2 s before giving up.
  for (int i = 0; i < 20000; ++i) {
    if (channel.TrySend(value)) return true;
    std::this_thread::sleep_for(100us);
  }
  channel.Close();
  return false;
}

TEST(BasekitChannel, BoundedQueueKeepsOrderAndRefusesWhenFull) {
  Channel<int> channel(2);
  EXPECT_TRUE(channel.TrySend(1));
  EXPECT_TRUE(channel.Send(2));
  // Two values fill the capacity of 2, so a third is refused until one is taken.
  EXPECT_FALSE(channel.TrySend(3));
  EXPECT_EQ(channel.TryReceive(), 1);
  EXPECT_EQ(channel.Receive(), 2);
  EXPECT_EQ(channel.TryReceive().error(), ChannelError::kEmpty);
}

TEST(BasekitChannel, RendezvousSendReturnsOnlyOnceTaken) {
  Channel<std::string> channel;
  EXPECT_FALSE(channel.TrySend("nobody waits"));
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    EXPECT_TRUE(channel.Send("hello"));
    sent = true;
  });
  // The pause gives a Send that wrongly returns early the time to set the flag.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);
  EXPECT_EQ(channel.Receive(), "hello");
  // Receive may return before the sender thread has stored to `sent`, so the flag is read only
  // after the join.
  sender.join();
  EXPECT_TRUE(sent);

  // With a receiver waiting, a rendezvous accepts a send that does not wait.
  std::jthread receiver([&] { EXPECT_EQ(channel.Receive(), "direct"); });
  EXPECT_TRUE(SendWhenSomeoneWaits(channel, std::string("direct")));
}

TEST(BasekitChannel, CloseDrainsThenReportsClosed) {
  Channel<std::unique_ptr<int>> channel(4);  // move-only values work
  ASSERT_TRUE(channel.Send(std::make_unique<int>(1)));
  ASSERT_TRUE(channel.Send(std::make_unique<int>(2)));
  channel.Close();
  // Close refuses new values but keeps the queued ones: 1 and 2 still come out below, and kClosed
  // appears only once the queue is empty.
  EXPECT_FALSE(channel.Send(std::make_unique<int>(3)));
  EXPECT_EQ(*channel.Receive().value(), 1);
  EXPECT_EQ(*channel.ReceiveFor(1s).value(), 2);
  EXPECT_EQ(channel.Receive().error(), ChannelError::kClosed);
  EXPECT_EQ(channel.TryReceive().error(), ChannelError::kClosed);
}

TEST(BasekitChannel, CloseFailsAWaitingRendezvousSend) {
  Channel<int> channel;
  std::jthread sender([&] { EXPECT_FALSE(channel.Send(7)); });
  std::this_thread::sleep_for(5ms);
  // Send must fail whether it was already waiting or starts only after the close, so the short
  // sleep need not be exact.
  channel.Close();
  sender.join();
  EXPECT_EQ(channel.Receive().error(), ChannelError::kClosed);
}

TEST(BasekitChannel, TimeoutAndStop) {
  Channel<int> channel(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.ReceiveFor(10ms).error(), ChannelError::kTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);

  std::jthread receiver([&](std::stop_token stop) { EXPECT_EQ(channel.Receive(stop).error(), ChannelError::kStopped); });
  std::this_thread::sleep_for(5ms);
  receiver.request_stop();
  receiver.join();

  std::jthread sender([&](std::stop_token stop) {
    // Fills the single slot, which makes the next Send wait.
    ASSERT_TRUE(channel.Send(1));
    EXPECT_FALSE(channel.Send(2, stop));  // full, so it waits until stopped
  });
  std::this_thread::sleep_for(5ms);
  sender.request_stop();
  sender.join();
  // The stopped send of 2 left the queue as it was, with 1 at its head.
  EXPECT_EQ(channel.TryReceive(), 1);

  Channel<int> rendezvous;
  std::jthread blocked([&](std::stop_token stop) { EXPECT_FALSE(rendezvous.Send(3, stop)); });
  std::this_thread::sleep_for(5ms);
  blocked.request_stop();
  blocked.join();
  EXPECT_EQ(rendezvous.TryReceive().error(), ChannelError::kEmpty);  // the stopped send took its value back
}

TEST(BasekitChannel, ReceiveEitherTakesFromWhicheverIsReady) {
  Channel<int> numbers(1);
  Channel<std::string> words;
  ASSERT_TRUE(numbers.Send(5));
  // The result is a pair with one entry per channel; the side that gave nothing holds an error.
  auto got = basekit::ReceiveEither(numbers, words);
  EXPECT_EQ(got.first, 5);
  EXPECT_EQ(got.second.error(), ChannelError::kEmpty);

  std::jthread sender([&] { EXPECT_TRUE(SendWhenSomeoneWaits(words, std::string("hi"))); });
  got = basekit::ReceiveEitherFor(numbers, words, 10s);
  EXPECT_EQ(got.second, "hi");
  EXPECT_EQ(got.first.error(), ChannelError::kEmpty);
  sender.join();

  // Neither channel has a value or a sender here, so both entries report the timeout.
  got = basekit::ReceiveEitherFor(numbers, words, 5ms);
  EXPECT_EQ(got.first.error(), ChannelError::kTimeout);
  EXPECT_EQ(got.second.error(), ChannelError::kTimeout);

  std::jthread closer([&] {
    std::this_thread::sleep_for(5ms);
    words.Close();
  });
  // `numbers` is empty but open, so the close of `words` alone has to end this wait.
  got = basekit::ReceiveEither(numbers, words);
  EXPECT_EQ(got.second.error(), ChannelError::kClosed);
  closer.join();

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
  });
  Channel<int> idle;
  // A fresh channel is needed because `words` is closed by now and would end the wait at once.
  const auto stopped = basekit::ReceiveEither(numbers, idle, stop.get_token());
  EXPECT_EQ(stopped.first.error(), ChannelError::kStopped);
}

// Many producers and consumers on each kind of channel; run under the thread sanitizer too.
TEST(BasekitChannel, ConcurrentProducersAndConsumersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kValues = 2000;
  for (std::size_t capacity : {std::size_t{0}, std::size_t{8}}) {
    Channel<int> channel(capacity);
    Channel<int> other(capacity);
    std::atomic<long long> sum{0};
    std::atomic<int> count{0};
    std::vector<std::jthread> consumers;
    for (int c = 0; c < 2; ++c) {
      consumers.emplace_back([&] {
        // A closed channel still hands out its queued values, so this loop ends only after they
        // are drained.
        while (auto value = channel.Receive()) {
          sum += *value;
          ++count;
        }
      });
    }
    consumers.emplace_back([&] {  // one consumer waits on both channels, and alone drains the second
      const auto add = [&](int value) {
        sum += value;
        ++count;
      };
      bool first_open = true;
      bool second_open = true;
      while (first_open && second_open) {
        auto got = basekit::ReceiveEither(channel, other);
        if (got.first) add(*got.first);
        if (got.second) add(*got.second);
        // A side counts as closed only on kClosed; kEmpty merely means that the other side
        // delivered. Once either side closes, the loop below drains the remaining one with plain
        // receives.
        first_open = got.first || got.first.error() != ChannelError::kClosed;
        second_open = got.second || got.second.error() != ChannelError::kClosed;
      }
      while (auto value = second_open ? other.Receive() : channel.Receive()) add(*value);
    });
    {
      // The end of this block joins the producers, so both channels close only after the last
      // Send. Closing earlier would make a Send fail.
      std::vector<std::jthread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
          // Producers 0 and 2 feed `channel`, 1 and 3 feed `other`.
          for (int i = 1; i <= kValues; ++i) ASSERT_TRUE((p % 2 == 0 ? channel : other).Send(i));
        });
      }
    }
    other.Close();
    channel.Close();
    // Destroying the jthreads joins them, so the totals are final when they are compared.
    consumers.clear();
    EXPECT_EQ(count, kProducers * kValues) << "capacity " << capacity;
    // Each producer adds 1 to 2000, which is 2000 * 2001 / 2 = 2001000; four of them make 8004000
    // from 8000 values.
    EXPECT_EQ(sum, static_cast<long long>(kProducers) * kValues * (kValues + 1) / 2) << "capacity " << capacity;
  }
}

}  // namespace

TEST(BasekitChannel, SendForGivesUpWhenNobodyTakesTheValue) {
  Channel<int> rendezvous;
  EXPECT_FALSE(rendezvous.SendFor(1, 10ms));
  EXPECT_EQ(rendezvous.TryReceive().error(), ChannelError::kEmpty);  // the value went back with the send

  Channel<int> bounded(1);
  ASSERT_TRUE(bounded.SendFor(2, 10ms));
  EXPECT_FALSE(bounded.SendFor(3, 10ms));  // full
  EXPECT_EQ(bounded.TryReceive(), 2);

  // This thread may start before or after the send; the handover has to work in either order.
  std::jthread receiver([&] { EXPECT_EQ(rendezvous.Receive(), 4); });
  EXPECT_TRUE(rendezvous.SendFor(4, 60s));  // taken long before the limit
  receiver.join();
}
