// A set of tasks on the current runtime whose results are taken in the order they finish, and
// whose tasks end with the set.
//
// Thread safety: not for sharing; one owner spawns into the set and takes its results. The
// set's tasks report their ends to it from their own threads, which the lock in its shared
// state makes safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace zalveth::runtime {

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
  // Shared with the set's tasks, which report their ends into it. They hold it weakly: a report
  // runs just after the result is stored, so it may come when the set is already gone.
  struct Shared {
    // State below is protected by mutex; cv waits on it.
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

}  // namespace zalveth::runtime
