// Unbounded multi-producer channels: how tasks hand values (progress reports, picked paths) to
// the thread that waits for them.
//
// Thread safety: a channel has any number of senders and one receiver. Copy a Sender into each
// thread that sends (`send` itself is safe from any thread); the Receiver is not copyable and is
// used by one thread at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zalveth::runtime {

/// Why a receive gave no value.
enum class RecvError {
  Empty,   // nothing queued now (or within the time given), senders remain
  Closed,  // nothing queued and every sender is gone
};

namespace detail {
// Shared by the channel's senders and its receiver.
template <class T>
struct ChannelState {
  // State below is protected by mutex; cv waits on it.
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

  // Owned by this handle (unguarded); the state it points to guards itself.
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

  // Owned by this handle (unguarded); the state it points to guards itself.
  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// An unbounded multi-producer channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zalveth::runtime
