// The task runtime: a pool of threads that runs blocking tasks, and the worker-count setting.
//
// Tasks are plain blocking functions. A spawned task never waits for a free thread: when every
// thread is busy, the pool grows (up to `MAX_EXTRA_THREADS` beyond the workers), so a task that
// blocks on another task cannot deadlock, even with one worker.
//
// Thread safety: `current`, `spawn` and the counts are safe for concurrent use from any thread,
// tasks included. Constructing, shutting down and destroying a Runtime belong to its owner, never
// to a task on it (shutdown waits for every pool thread, the caller's own among them).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/task.h"

namespace zalveth::runtime {

inline constexpr std::size_t MAX_EXTRA_THREADS = 512;

/// Reads the worker count from ZALVETH_WORKER_THREADS; absent means one per online processor.
/// On a bad value, the message to print (it names the setting).
std::expected<std::size_t, std::string> worker_count_from_env();

class Runtime {
 public:
  /// How long a thread beyond the workers may sit idle before it ends.
  static constexpr std::chrono::milliseconds EXTRA_THREAD_KEEP_ALIVE{10'000};

  /// Makes this the current runtime with `workers` threads (at least one), started as tasks need
  /// them. Threads beyond the workers end after `keep_alive` without work.
  explicit Runtime(std::size_t workers, std::chrono::milliseconds keep_alive = EXTRA_THREAD_KEEP_ALIVE);
  /// Shuts down: see `shutdown`.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// The runtime that spawns go to; a default one (one worker per processor) is built on first
  /// use when none was made.
  static Runtime& current();

  /// Runs `fn` on a pool thread. `fn` may take a std::stop_token.
  template <class F>
  JoinHandle<detail::task_value_t<F>> spawn(F&& fn) {
    using T = detail::task_value_t<F>;
    auto state = std::make_shared<detail::TaskState<T>>();
    enqueue(state->stop,
            [state, fn = std::forward<F>(fn)](bool cancelled) mutable { run_task(*state, fn, cancelled); });
    return JoinHandle<T>(state);
  }

  /// Requests stop on every unfinished task, drops the ones not started, and waits for every
  /// thread without a time limit (a task blocked in a child process keeps the process alive).
  void shutdown();

  std::size_t worker_count() const { return workers_; }
  /// Threads currently alive (workers and extra threads).
  std::size_t thread_count() const;
  /// Threads started and not yet joined, the ended ones among them. Ended threads are joined at
  /// the next spawn, so a long-lived process does not keep their stacks.
  std::size_t unjoined_thread_count() const;

 private:
  struct Job {
    std::stop_source stop;
    std::function<void(bool cancelled)> run;
  };

  template <class T, class F>
  static void run_task(detail::TaskState<T>& state, F& stored, bool cancelled) {
    std::optional<TaskResult<T>> result;
    {
      // Owned here so that what the task captured (a channel sender, say) is gone before its
      // end is reported.
      F fn = std::move(stored);
      if (cancelled || state.stop.stop_requested()) {
        result.emplace(std::unexpect, TaskFailure{"task was cancelled"});
      } else {
        detail::StopTokenScope scope(state.stop.get_token());
        try {
          result.emplace(invoke_task<T>(fn, state.stop.get_token()));
        } catch (...) {
          result.emplace(std::unexpect, TaskFailure{detail::describe(std::current_exception())});
        }
      }
    }
    detail::finish(state, std::move(*result));
  }

  template <class T, class F>
  static T invoke_task(F& fn, std::stop_token token) {
    if constexpr (std::is_invocable_v<F, std::stop_token>) {
      if constexpr (std::is_void_v<std::invoke_result_t<F, std::stop_token>>) {
        fn(std::move(token));
        return Unit{};
      } else {
        return fn(std::move(token));
      }
    } else {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        fn();
        return Unit{};
      } else {
        return fn();
      }
    }
  }

  void enqueue(std::stop_source stop, std::function<void(bool)> run);
  void thread_main(bool extra);
  // Takes the threads that have ended out of threads_; called with mutex_ held.
  std::vector<std::thread> take_retired_locked();

  // Set at construction and never changed: read without a lock.
  const std::size_t workers_;
  const std::chrono::milliseconds keep_alive_;
  // State below is protected by mutex_; work_cv_ waits on it.
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::deque<Job> queue_;
  std::vector<std::stop_source> running_;  // stop sources of the jobs being run
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retired_;  // ended threads still in threads_
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  bool stopping_ = false;
  // Protected by current_mutex in runtime.cc, not by mutex_.
  Runtime* previous_ = nullptr;
};

/// Spawns on the current runtime.
template <class F>
auto spawn(F&& fn) {
  return Runtime::current().spawn(std::forward<F>(fn));
}

}  // namespace zalveth::runtime
