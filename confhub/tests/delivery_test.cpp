// The delivery queue of one subscriber: order, one write at a time, the bound, and the ways out.

#include <gtest/gtest.h>

#include <memory>

#include "handler.pb.h"
#include "src/delivery.h"

namespace confhub {
namespace {

using Step = DeliveryQueue::Step;

// The path serves as the label by which the tests recognise a message when the queue hands it
// back.
std::shared_ptr<const protofiles::Notification> Note(const std::string& path) {
  auto notification = std::make_shared<protofiles::Notification>();
  notification->set_path(path);
  return notification;
}

// The queue does no writing itself. A Push() on an idle queue returns the message to write, and
// until WriteDone() reports that write finished, further messages only wait.
TEST(DeliveryQueue, WritesOneAtATimeInOrder) {
  DeliveryQueue queue;
  const Step first = queue.Push(Note("a"));
  ASSERT_EQ(first.kind, Step::kWrite);
  EXPECT_EQ(first.message->path(), "a");
  EXPECT_EQ(queue.Push(Note("b")).kind, Step::kNothing);
  EXPECT_EQ(queue.Push(Note("c")).kind, Step::kNothing);
  // The message in flight is not counted: "a" is being written, "b" and "c" wait.
  EXPECT_EQ(queue.Waiting(), 2u);

  for (const char* path : {"b", "c"}) {
    const Step next = queue.WriteDone(true);
    ASSERT_EQ(next.kind, Step::kWrite);
    EXPECT_EQ(next.message->path(), path);
    // `more` tells whether another message waits behind this one: true for "b", as "c" follows,
    // and false for "c".
    EXPECT_EQ(next.more, std::string(path) == "b");
  }
  EXPECT_EQ(queue.WriteDone(true).kind, Step::kNothing);
  // Idle again: the next one is written at once.
  EXPECT_EQ(queue.Push(Note("d")).kind, Step::kWrite);
}

// The bound covers waiting messages only: with a bound of 3, one in flight and three waiting fit,
// and the fifth overflows. The overflow empties the queue, and later messages are dropped without
// a second report.
TEST(DeliveryQueue, EndsASubscriberThatFallsPastTheBound) {
  DeliveryQueue queue(3);
  ASSERT_EQ(queue.Push(Note("in flight")).kind, Step::kWrite);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.Push(Note("waits")).kind, Step::kNothing);
  EXPECT_EQ(queue.Push(Note("one too many")).kind, Step::kOverflow);
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_EQ(queue.Push(Note("later")).kind, Step::kNothing);
  // The cancelled write in flight finishes the stream; that is no failed delivery.
  EXPECT_EQ(queue.WriteDone(false).kind, Step::kFinish);
  // Starts as true, so that the false seen below must have been set by End().
  bool newly_ended = true;
  EXPECT_EQ(queue.End(&newly_ended).kind, Step::kNothing);
  EXPECT_FALSE(newly_ended);
}

// A queue made without an argument takes its bound from kSubscriberQueueLimit.
TEST(DeliveryQueue, HoldsAThousandWaiting) {
  DeliveryQueue queue;
  ASSERT_EQ(queue.Push(Note("in flight")).kind, Step::kWrite);
  for (std::size_t i = 0; i < kSubscriberQueueLimit; ++i) ASSERT_EQ(queue.Push(Note("waits")).kind, Step::kNothing);
  EXPECT_EQ(queue.Push(Note("one too many")).kind, Step::kOverflow);
}

// The failure is reported by WriteDone() alone. The waiting "b" is not offered any more, and
// neither Push() nor End() gives a second finishing step.
TEST(DeliveryQueue, AFailedWriteFinishesOnce) {
  DeliveryQueue queue;
  queue.Push(Note("a"));
  queue.Push(Note("b"));
  EXPECT_EQ(queue.WriteDone(false).kind, Step::kSendFailed);
  EXPECT_EQ(queue.Push(Note("c")).kind, Step::kNothing);
  bool newly_ended = true;
  EXPECT_EQ(queue.End(&newly_ended).kind, Step::kNothing);
  EXPECT_FALSE(newly_ended);
}

// An idle queue can finish inside End(), but with a write in flight the finish has to wait for
// WriteDone(). The waiting "b" is then given up, even though the write of "a" succeeded.
TEST(DeliveryQueue, EndFinishesAtOnceWhenIdleAndAfterTheWriteInFlight) {
  DeliveryQueue idle;
  bool newly_ended = false;
  EXPECT_EQ(idle.End(&newly_ended).kind, Step::kFinish);
  EXPECT_TRUE(newly_ended);
  EXPECT_EQ(idle.End(&newly_ended).kind, Step::kNothing);
  EXPECT_FALSE(newly_ended);

  DeliveryQueue writing;
  writing.Push(Note("a"));
  writing.Push(Note("b"));
  EXPECT_EQ(writing.End().kind, Step::kNothing);
  EXPECT_EQ(writing.WriteDone(true).kind, Step::kFinish);
  EXPECT_EQ(writing.Push(Note("c")).kind, Step::kNothing);
}

}  // namespace
}  // namespace confhub
