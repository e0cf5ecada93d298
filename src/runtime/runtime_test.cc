/*
 * Drives real thread pools of one or two workers and checks what a caller can observe: values and
 * failures through `join`, growth past the worker count, shutdown, and the joining of ended
 * threads. Latches bring the tasks to a known point before a check that depends on them having
 * started. The shutdown flags are declared outside the runtime's scope, so they outlive the tasks
 * that write them.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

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
    // Both tasks must be running before `shutdown`, which drops tasks not yet started and would
    // leave the flags false.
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

TEST(Runtime, ThreadsThatRetireAreJoinedAtTheNextSpawn) {
  Runtime rt(1, 20ms);
  // The tasks wait for one another, so one worker is not enough: three extra threads have to
  // start, which makes four.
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
  // This spawn joins the three retired threads, so 4 - 3 = 1 remains.
  rt.spawn([] {}).join();
  EXPECT_EQ(rt.unjoined_thread_count(), 1u);
}

}  // namespace
}  // namespace zalveth::runtime
