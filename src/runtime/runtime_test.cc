#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

namespace zalveth::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, OneWorkerRunsATaskThatWaitsOnAnother) {
  Runtime rt(1);
  auto outer = rt.spawn([&rt] {
    auto inner = rt.spawn([] { return 41; });
    return inner.join().value() + 1;
  });
  EXPECT_EQ(outer.join().value(), 42);
}

TEST(Runtime, ExceptionBecomesATaskFailure) {
  Runtime rt(2);
  auto handle = rt.spawn([]() -> int { throw std::runtime_error("boom"); });
  auto result = handle.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("boom"), std::string::npos);
}

TEST(Runtime, ShutdownStopsTasksAndWaitsForBlockingOnes) {
  std::atomic<bool> blocking_done = false;
  std::atomic<bool> saw_stop = false;
  {
    Runtime rt(1);
    std::latch started(2);
    rt.spawn([&] {
      started.count_down();
      std::this_thread::sleep_for(200ms);  // ignores its stop token, like a wait on a child process
      blocking_done = true;
    });
    rt.spawn([&](std::stop_token token) {
      started.count_down();
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
      saw_stop = current_stop_token().stop_requested();
    });
    started.wait();
    rt.shutdown();
    EXPECT_TRUE(blocking_done);
    EXPECT_TRUE(saw_stop);
    auto late = rt.spawn([] { return 1; });
    EXPECT_FALSE(late.join().has_value());
  }
}

TEST(JoinHandle, FinishHookSeesTheTaskFinished) {
  Runtime rt(1);
  std::latch release(1);
  auto handle = rt.spawn([&] {
    release.wait();
    return 7;
  });
  std::promise<bool> seen;
  handle.on_finish([&] { seen.set_value(handle.is_finished()); });
  release.count_down();
  EXPECT_TRUE(seen.get_future().get());

  // A hook set after the end runs at once.
  bool late = false;
  handle.on_finish([&] { late = true; });
  EXPECT_TRUE(late);
  EXPECT_EQ(handle.join().value(), 7);
}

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

TEST(Runtime, ThreadsThatRetireAreJoinedAtTheNextSpawn) {
  Runtime rt(1, 20ms);
  std::latch all_running(4);
  std::vector<JoinHandle<Unit>> handles;
  for (int i = 0; i < 4; ++i) {
    handles.push_back(rt.spawn([&] {
      all_running.count_down();
      all_running.wait();
    }));
  }
  for (auto& handle : handles) handle.join();
  EXPECT_EQ(rt.unjoined_thread_count(), 4u);
  while (rt.thread_count() > 1) std::this_thread::sleep_for(5ms);
  rt.spawn([] {}).join();
  EXPECT_EQ(rt.unjoined_thread_count(), 1u);
}

TEST(Channel, ClosesWhenTheLastSenderGoes) {
  Runtime rt(2);
  auto [tx, rx] = channel<int>();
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
