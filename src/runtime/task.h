// A spawned task as its caller sees it: the result or failure it ends with, the stop token it
// runs under, and the join handle that waits for it.
//
// Thread safety: a JoinHandle may be copied and its copies used from any thread (the task's
// state is shared and guarded by its own mutex); `join` takes the result, so one of them calls
// it, once. The stop token is per thread.
#pragma once

#include <condition_variable>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zalveth::runtime {

/// Why a task gave no result: it was stopped before it ran, or it threw.
struct TaskFailure {
  std::string message;
};

template <class T>
using TaskResult = std::expected<T, TaskFailure>;

/// The value of a task whose function returns void.
using Unit = std::monostate;

/// The stop token of the task running on this thread (a never-stopped token outside tasks).
std::stop_token current_stop_token();

template <class T>
class JoinSet;

namespace detail {

// Shared by the task's thread, its join handles and the join set it may belong to.
template <class T>
struct TaskState {
  // State below is protected by mutex; done_cv waits on it.
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<TaskResult<T>> result;
  std::function<void()> on_done;  // set by a join set; called once, after the result is stored
  // Safe for concurrent use by itself (std::stop_source); needs no lock.
  std::stop_source stop;
};

template <class F>
using invoke_result_t =
    std::conditional_t<std::is_invocable_v<F, std::stop_token>, std::invoke_result<F, std::stop_token>,
                       std::invoke_result<F>>::type;

template <class F>
using task_value_t = std::conditional_t<std::is_void_v<invoke_result_t<F>>, Unit, invoke_result_t<F>>;

std::string describe(std::exception_ptr error);

// Sets the thread's current stop token for the duration of a task. Lives on the task's own
// stack: the token it sets is thread-local.
class StopTokenScope {
 public:
  explicit StopTokenScope(std::stop_token token);
  ~StopTokenScope();
  StopTokenScope(const StopTokenScope&) = delete;
  StopTokenScope& operator=(const StopTokenScope&) = delete;

 private:
  std::stop_token previous_;
};

template <class T>
void finish(TaskState<T>& state, TaskResult<T> result) {
  std::function<void()> on_done;
  {
    std::lock_guard lock(state.mutex);
    state.result.emplace(std::move(result));
    on_done = std::move(state.on_done);
  }
  state.done_cv.notify_all();
  if (on_done) on_done();
}

}  // namespace detail

/// Handle on a spawned task. Dropping it detaches the task.
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  /// True once the task has ended (with a result or a failure); never waits.
  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }

  /// Waits for the task's end and takes its result. Call once.
  TaskResult<T> join() {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->result.has_value(); });
    return std::move(*state_->result);
  }

  /// Calls `fn` once the task has ended, right after its result is stored, on the task's thread
  /// (on this thread at once when it has already ended), so that whoever `fn` wakes finds the
  /// task finished. One hook per task; not for handles added to a JoinSet, which uses the same.
  void on_finish(std::function<void()> fn) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->result.has_value()) {
        state_->on_done = std::move(fn);
        return;
      }
    }
    fn();
  }

  /// Asks the task to stop; a task not yet started never runs.
  void abort() { state_->stop.request_stop(); }

  /// Waits for the task's end without taking its result.
  void wait() const {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->result.has_value(); });
  }

  bool valid() const { return state_ != nullptr; }

 private:
  template <class U>
  friend class JoinSet;
  // Owned by this handle (unguarded); the state it points to guards itself.
  std::shared_ptr<detail::TaskState<T>> state_;
};

}  // namespace zalveth::runtime
