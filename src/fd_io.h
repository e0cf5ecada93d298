// File descriptors owned by one object, and whole writes to them, for every layer that writes files.
#pragma once

#include <cstdio>
#include <string_view>
#include <utility>

#include "error.h"

namespace zalveth {

/// The owner of one open file descriptor, closed when the owner goes. Move-only; -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  /// Takes `fd` (the result of open and the like: -1 takes nothing).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  /// The descriptor, still owned; -1 when none is held.
  int get() const { return fd_; }
  /// True when a descriptor is held.
  explicit operator bool() const { return fd_ >= 0; }
  /// Gives up the descriptor without closing it.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the held descriptor, if any, ignoring a failure, and takes `fd`.
  void reset(int fd = -1) noexcept;
  /// Closes the held descriptor now: a failed close (a write the system could not finish) is
  /// the system's error. Nothing held is no failure. Holds nothing afterwards either way.
  Result<void> close();

 private:
  int fd_ = -1;
};

/// Writes all of `bytes` to `fd`, retrying short and interrupted writes; a failure is the
/// system's error.
Result<void> write_all(int fd, std::string_view bytes);

/// Writes all of `bytes` to `stream` and flushes it, so that they stand before whatever the
/// process writes next by another road; a failure is the system's error.
Result<void> write_all(std::FILE* stream, std::string_view bytes);

}  // namespace zalveth
