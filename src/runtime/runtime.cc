#include "runtime/runtime.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "settings.h"

namespace zalveth::runtime {

namespace {

// The runtime that spawns go to, and each runtime's previous_: protected by current_mutex.
Runtime* current_runtime = nullptr;
std::mutex current_mutex;

}  // namespace

std::expected<std::size_t, std::string> worker_count_from_env() {
  auto count = positive_number_setting("ZALVETH_WORKER_THREADS");
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count) return **count;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

// Workers start with the first tasks that need them, not here: a command that spawns nothing
// (help, version) then costs no thread start-ups.
Runtime::Runtime(std::size_t workers, std::chrono::milliseconds keep_alive)
    : workers_(std::max<std::size_t>(workers, 1)), keep_alive_(keep_alive) {
  std::lock_guard lock(current_mutex);
  previous_ = current_runtime;
  current_runtime = this;
}

Runtime::~Runtime() {
  shutdown();
  std::lock_guard lock(current_mutex);
  if (current_runtime == this) current_runtime = previous_;
}

Runtime& Runtime::current() {
  {
    std::lock_guard lock(current_mutex);
    if (current_runtime != nullptr) return *current_runtime;
  }
  // Only reached by code that runs without start-up (unit tests): give it a runtime that lives
  // until the process ends.
  static Runtime* fallback = [] {
    auto count = worker_count_from_env();
    return new Runtime(count ? *count : 1);
  }();
  return *fallback;
}

void Runtime::enqueue(std::stop_source stop, std::function<void(bool)> run) {
  bool cancel_now = false;
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mutex_);
    retired = take_retired_locked();
    if (stopping_) {
      cancel_now = true;
    } else {
      queue_.push_back(Job{std::move(stop), std::move(run)});
      // Never let a task wait for a thread: start one when none is idle.
      if (idle_ < queue_.size() && alive_ < workers_ + MAX_EXTRA_THREADS) {
        // The first `workers_` threads stay; those beyond end when idle for a while and are
        // joined at the next spawn or at shutdown.
        bool extra = alive_ >= workers_;
        ++alive_;
        threads_.emplace_back([this, extra] { thread_main(extra); });
      }
    }
  }
  // An ended thread has at most its last few instructions left; its stack goes with the join.
  for (auto& thread : retired) thread.join();
  if (cancel_now) {
    run(true);
    return;
  }
  work_cv_.notify_one();
}

std::vector<std::thread> Runtime::take_retired_locked() {
  std::vector<std::thread> retired;
  if (retired_.empty()) return retired;
  auto ended = [&](const std::thread& thread) {
    return std::find(retired_.begin(), retired_.end(), thread.get_id()) != retired_.end();
  };
  for (auto& thread : threads_) {
    if (ended(thread)) retired.push_back(std::move(thread));
  }
  std::erase_if(threads_, [](const std::thread& thread) { return !thread.joinable(); });
  retired_.clear();
  return retired;
}

void Runtime::thread_main(bool extra) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool got_work;
    if (extra) {
      got_work = work_cv_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
    } else {
      work_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      got_work = true;
    }
    --idle_;
    if (!got_work || (stopping_ && queue_.empty())) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    bool cancelled = stopping_;
    running_.push_back(job.stop);
    lock.unlock();
    job.run(cancelled);
    lock.lock();
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const std::stop_source& s) { return s == job.stop; });
    if (it != running_.end()) running_.erase(it);
  }
  --alive_;
  if (!stopping_) retired_.push_back(std::this_thread::get_id());
}

std::size_t Runtime::thread_count() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

std::size_t Runtime::unjoined_thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void Runtime::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    for (auto& stop : running_) stop.request_stop();
    for (auto& job : queue_) job.stop.request_stop();
    threads = std::move(threads_);
    threads_.clear();
    retired_.clear();
  }
  work_cv_.notify_all();
  // Jobs still queued are run as cancelled by the threads draining the queue.
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace zalveth::runtime
