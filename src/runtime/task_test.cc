/*
 * Checks that the `on_finish` hook runs after the result is stored, whether it is set before or
 * after the task's end.
 */
#include "runtime/task.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "runtime/runtime.h"

namespace zalveth::runtime {
namespace {

TEST(JoinHandle, FinishHookSeesTheTaskFinished) {
  Runtime rt(1);
  // Holds the task open until the hook is set, so the first half tests the deferred call.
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

}  // namespace
}  // namespace zalveth::runtime
