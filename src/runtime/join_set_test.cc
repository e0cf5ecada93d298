#include "runtime/join_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace zalveth::runtime {
namespace {

using namespace std::chrono_literals;

TEST(JoinSet, ResultsComeInCompletionOrder) {
  Runtime rt(1);
  JoinSet<int> set;
  // Each task waits for the one meant to finish before it: the order does not hang on timing.
  std::latch third_done(1);
  std::latch second_done(1);
  set.spawn([&] {
    second_done.wait();
    return 1;
  });
  set.spawn([&] {
    third_done.wait();
    return 2;
  });
  set.spawn([] { return 3; });
  std::vector<int> order;
  while (auto next = set.join_next()) {
    order.push_back(next->value());
    if (order.back() == 3) third_done.count_down();
    if (order.back() == 2) second_done.count_down();
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(set.join_next().has_value());
}

TEST(JoinSet, DestroyingTheSetStopsTheRest) {
  Runtime rt(2);
  std::atomic<int> stopped = 0;
  std::latch started(3);
  {
    JoinSet<Unit> set;
    for (int i = 0; i < 3; ++i) {
      set.spawn([&](std::stop_token token) {
        started.count_down();
        while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
        ++stopped;
      });
    }
    started.wait();
  }
  rt.shutdown();
  EXPECT_EQ(stopped.load(), 3);
}

// Whatever a discarded task does after it saw the stop (a download finishing its file) is over
// once the set is gone: nothing of a failed installation runs after its error is reported.
TEST(JoinSet, DestroyingTheSetWaitsForItsTasks) {
  Runtime rt(2);
  std::atomic<bool> running = false;
  std::atomic<int> finished = 0;
  std::latch started(2);
  {
    JoinSet<Unit> set;
    for (int i = 0; i < 2; ++i) {
      set.spawn([&](std::stop_token token) {
        running = true;
        started.count_down();
        while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);  // the work a stop cannot cut short
        ++finished;
      });
    }
    set.spawn([] {});  // taken by nobody, ended already
    started.wait();
  }
  EXPECT_EQ(finished.load(), 2);
}

}  // namespace
}  // namespace zalveth::runtime
