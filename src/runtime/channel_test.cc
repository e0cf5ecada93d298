/*
 * Covers how a channel ends from either side: the receiver drains what is queued before it sees
 * the close, and a sender learns that the receiver is gone.
 */
#include "runtime/channel.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace zalveth::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ClosesWhenTheLastSenderGoes) {
  Runtime rt(2);
  auto [tx, rx] = channel<int>();
  // `tx` is still alive, so an empty queue reads as Empty, not Closed.
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  {
    Sender<int> second = tx;
    auto producer = rt.spawn([second] {
      for (int i = 0; i < 3; ++i) second.send(i);
    });
    producer.join();
  }
  EXPECT_EQ(rx.recv_for(10ms).value(), 0);
  { auto gone = std::move(tx); }
  // No sender remains, yet 1 and 2 are still queued and come out first.
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv().value(), 2);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendToAGoneReceiverFails) {
  auto [tx, rx] = channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace zalveth::runtime
