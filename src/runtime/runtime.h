// The task runtime: a pool of threads for blocking tasks, with join handles, join sets,
// unbounded channels and a stop token per task.
//
// Tasks are plain blocking functions. A spawned task never waits for a free thread: when every
// thread is busy, the pool grows (up to `MAX_EXTRA_THREADS` beyond the workers), so a task that
// blocks on another task cannot deadlock, even with one worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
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
#include <variant>
#include <vector>

namespace zalveth::runtime {

inline constexpr std::size_t MAX_EXTRA_THREADS = 512;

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

/// Reads the worker count from ZALVETH_WORKER_THREADS; absent means one per online processor.
/// On a bad value, the message to print (it names the setting).
std::expected<std::size_t, std::string> worker_count_from_env();

class Runtime;

namespace detail {

template <class T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<TaskResult<T>> result;
  std::stop_source stop;
  std::function<void()> on_done;  // set by a join set; called once, after the result is stored
};

template <class F>
using invoke_result_t = std::conditional_t<std::is_invocable_v<F, std::stop_token>,
                                           std::invoke_result<F, std::stop_token>, std::invoke_result<F>>::type;

template <class F>
using task_value_t = std::conditional_t<std::is_void_v<invoke_result_t<F>>, Unit, invoke_result_t<F>>;

std::string describe(std::exception_ptr error);

// Sets the thread's current stop token for the duration of a task.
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
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <class T>
class JoinSet;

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

  const std::size_t workers_;
  const std::chrono::milliseconds keep_alive_;
  // State below is protected by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::deque<Job> queue_;
  std::vector<std::stop_source> running_;  // stop sources of the jobs being run
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retired_;  // ended threads still in threads_
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  bool stopping_ = false;
  Runtime* previous_ = nullptr;
};

/// Spawns on the current runtime.
template <class F>
auto spawn(F&& fn) {
  return Runtime::current().spawn(std::forward<F>(fn));
}

/// Tasks whose results are taken in the order they finish. Destroying the set asks every
/// unfinished task to stop (a transfer in one ends at once) and waits until each has ended, so
/// nothing of the set's work outlives it.
template <class T>
class JoinSet {
 public:
  JoinSet() : shared_(std::make_shared<Shared>()) {}
  ~JoinSet() {
    abort_all();
    wait_all();
  }
  JoinSet(const JoinSet&) = delete;
  JoinSet& operator=(const JoinSet&) = delete;

  template <class F>
  void spawn(F&& fn) {
    static_assert(std::is_same_v<detail::task_value_t<F>, T>, "task result type must match the set");
    JoinHandle<T> handle = Runtime::current().spawn(std::forward<F>(fn));
    std::lock_guard lock(shared_->mutex);
    std::size_t index = shared_->handles.size();
    shared_->handles.push_back(handle);
    ++shared_->pending;
    // Hook completion after registering, so an already finished task is reported too.
    attach(handle, index);
  }

  /// The result of the next task to finish, or nothing when the set is empty.
  std::optional<TaskResult<T>> join_next() {
    std::unique_lock lock(shared_->mutex);
    if (shared_->pending == 0 && shared_->finished.empty()) return std::nullopt;
    shared_->cv.wait(lock, [&] { return !shared_->finished.empty(); });
    std::size_t index = shared_->finished.front();
    shared_->finished.pop_front();
    JoinHandle<T> handle = std::move(shared_->handles[index]);
    lock.unlock();
    return handle.join();
  }

  /// Tasks spawned and not yet taken by join_next.
  std::size_t size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->pending + shared_->finished.size();
  }

  /// Asks every unfinished task to stop.
  void abort_all() {
    std::lock_guard lock(shared_->mutex);
    for (auto& handle : shared_->handles) {
      if (handle.valid()) handle.abort();
    }
  }

  /// Waits until every task not yet taken by join_next has ended.
  void wait_all() {
    std::vector<JoinHandle<T>> handles;
    {
      std::lock_guard lock(shared_->mutex);
      for (auto& handle : shared_->handles) {
        if (handle.valid()) handles.push_back(handle);
      }
    }
    // Outside the set's lock: a finishing task takes it to report its end.
    for (auto& handle : handles) handle.wait();
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<JoinHandle<T>> handles;
    std::deque<std::size_t> finished;
    std::size_t pending = 0;
  };

  // Called with shared_->mutex held.
  void attach(JoinHandle<T>& handle, std::size_t index);

  std::shared_ptr<Shared> shared_;
};

template <class T>
void JoinSet<T>::attach(JoinHandle<T>& handle, std::size_t index) {
  // The task reports its own end through on_done; one that already ended is queued here.
  auto* state = &handle.state_;
  std::weak_ptr<Shared> weak = shared_;
  auto notify = [weak, index] {
    if (auto shared = weak.lock()) {
      {
        std::lock_guard lock(shared->mutex);
        --shared->pending;
        shared->finished.push_back(index);
      }
      shared->cv.notify_all();
    }
  };
  std::unique_lock task_lock((*state)->mutex);
  if ((*state)->result.has_value()) {
    task_lock.unlock();
    --shared_->pending;
    shared_->finished.push_back(index);
  } else {
    (*state)->on_done = std::move(notify);
  }
}

/// Why a receive gave no value.
enum class RecvError {
  Empty,   // nothing queued now (or within the time given), senders remain
  Closed,  // nothing queued and every sender is gone
};

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add(); }
  Sender(const Sender& other) : state_(other.state_) { add(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  /// Queues `value`; never blocks. False when the receiver is gone.
  bool send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->cv.notify_one();
    return true;
  }

 private:
  void add() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->cv.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  std::expected<T, RecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  /// Waits for a value; nothing once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    auto value = take_locked();
    if (!value) return std::nullopt;
    return std::move(*value);
  }

  /// Waits at most `timeout` for a value.
  template <class Rep, class Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take_locked();
  }

 private:
  std::expected<T, RecvError> take_locked() {
    if (!state_->queue.empty()) {
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }
    return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// An unbounded multi-producer channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zalveth::runtime
